// Event translation: SDL events of the plug-in's windows become host events.
#include "display/display_record.h"

TimeValue eventPollTime = {0, 0};
uint32_t quitRequested = 0;
