// The mouse pointer: SDL cursors made from host images, the busy pointer, position and qualifiers.
#include "display/display_record.h"

SDL_Cursor* busyPointer = nullptr;
