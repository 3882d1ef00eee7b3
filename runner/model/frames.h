// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The captures of the first display: its frame as its window shows it, read before each Flip and
// when it closes or the script ends, for --screenshot and --expect-screenshot.
#pragma once

#include <SDL.h>

#include "runner/media/image.h"

namespace runner {

struct Run;
struct DisplayEntry;

// Reads the renderer's current target into `image`; false when it cannot.
bool ReadRendererFrame(SDL_Renderer* renderer, Image* image);

// Before Flip presents, the frame is on the display's default target, which Flip then shows.
void CaptureBeforeFlip(Run& run, DisplayEntry* entry);
// The first display's last frame, when it closes or the script ends: after a Flip it was taken
// before the present; after a single-buffered refresh it is the pixel buffer.
void CaptureFinalFrame(Run& run, DisplayEntry* entry);

}  // namespace runner
