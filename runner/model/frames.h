// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The frames of the first display, as its window shows them, for --screenshot and
// --expect-screenshot (its last frame) and for --movie (every frame). A frame presented by Flip
// is on the display's default target just before the present. In a window that frame is gone
// once presented, so it is read then, every time. Headless, a window without a back buffer keeps
// the frame presented until something is drawn into it again: the last one is read once, when
// the display closes, the script ends or the window is about to change its size, so that
// --screenshot costs a headless run nothing per frame. (A run stopped or failing in the middle
// of a pass, headless, leaves what was drawn into the window up to then.)
#pragma once

#include <SDL.h>

#include <cstdint>

namespace runner {

struct Run;
struct DisplayEntry;
struct FrameBuffer;

// Flip: the first display's frame read first when a capture or the movie wants it; headless, a
// frame nobody read is finished after it is presented, so that every frame is drawn (a GL driver
// may otherwise draw none that nobody reads). Returns the plug-in's result.
int32_t Flip(Run& run, DisplayEntry* entry);
// The first display's frame of the pass that ended, for the movie, when it is single-buffered.
void FrameOfPass(Run& run);
// The frame the first display shows now (after it closed, its last frame), read into
// run.captures.lastFrame; null when it has shown none.
const FrameBuffer* ShownFrame(Run& run);
// Reads a headless window's last frame before its size changes.
void SettleFrame(Run& run, const SDL_Window* window);
// The first display's last frame, when it closes or the script ends: after a Flip, the frame
// read at or since it; after a single-buffered refresh, the pixel buffer.
void CaptureFinalFrame(Run& run, DisplayEntry* entry);

}  // namespace runner
