// Displays: SDL window, renderer, frame texture and pixel buffer per host display.
#include "display/display_record.h"

DisplayRecord* displayList = nullptr;
