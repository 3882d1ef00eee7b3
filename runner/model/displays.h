// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The displays a script opens: each is the plug-in's display with the SDL window and renderer the
// plug-in made for it, the sizes of its window and buffer, and the host's answers to the plug-in
// about them (whether the display is shown scaled, a buffer that follows the window's size).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "host/bitmaps.h"
#include "plugin/entry_points.h"
#include "plugin/interface.h"

namespace runner {

struct Run;
struct DisplaysPart;

// The runner's record of an open display. Its address is the host display handle given to
// OpenDisplay (tag 5), so the events the plug-in posts name it.
struct DisplayEntry {
  DisplayRecord* handle = nullptr;  // the plug-in's handle of the display
  SDL_Window* window = nullptr;     // the display's window, as the plug-in made it
  SDL_Renderer* renderer = nullptr;
  bool first = false;           // the first display the script opened
  int ordinal = 0;              // 1 for the first display opened in the run, 2 for the next...
  bool doubleBuffered = false;  // between begin_double_buffer and end_double_buffer
  // Whether the last frame was presented by Flip (true) or by a single-buffered refresh.
  bool lastPresentedByFlip = false;
  // Headless, the frame the last Flip presented is still in the window and has not been read
  // for the screenshot (runner/model/frames.h).
  bool frameUnread = false;
  // The frame the last Flip presented was read then (in a window, where it is gone after).
  bool frameReadAtFlip = false;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  int32_t bufferWidth = 0;
  int32_t bufferHeight = 0;
  bool smooth = false;  // the host shows the display scaled with filtering
  // The buffer follows the window's size (open_display's resize_buffer).
  bool resizeBuffer = false;
  // The host error code of the last ChangeBufferSize that failed, 0 when none did since: the
  // display then has no buffer (the plug-in skips drawing into it) and bufferWidth and
  // bufferHeight keep the old size, as the plug-in's record does.
  int32_t bufferError = 0;
};

// The first display's window keeps its place over a reload (--watch): when a run opens its first
// display with the size and place the run before asked for, the window is put where the old one
// was at the end. Kept by the run loop, from one run to the next.
struct WindowPlace {
  struct Request {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Request&) const = default;
  };
  Request request;  // what this run's first display asked for
  bool requested = false;
  Request kept;  // what the run before asked for, and where its window was at its end
  bool placeKept = false;
  int keptX = 0, keptY = 0;
};

struct DisplaySpec {
  std::string title = "Tarnwick";
  int32_t x = SDL_WINDOWPOS_CENTERED;
  int32_t y = SDL_WINDOWPOS_CENTERED;
  int32_t width = 640;
  int32_t height = 480;
  int32_t bufferWidth = 640;
  int32_t bufferHeight = 480;
  uint32_t flags = 0;  // kDisplayBorderless, kDisplaySizeable, ...
  bool smooth = false;
  bool handleClose = false;
  bool resizeBuffer = false;
};

// The first display of a run asks for its place: where the window of the run before was, when it
// asked for the same size and place (--watch). Changes the spec's x and y.
void AskFirstWindowPlace(Run& run, DisplaySpec* spec);
// At the end of a run, keeps where the first display's window is, for the run after a reload.
void KeepFirstWindowPlace(Run& run);

// Opens a display through the plug-in (requiring the plug-in first); throws when it cannot.
DisplayEntry* OpenDisplay(Run& run, DisplaySpec spec);
// Closes the display: its brushes are freed first; the first display's last frame is kept.
void CloseDisplay(Run& run, DisplayEntry* entry);
void CloseAllDisplays(Run& run);
void SetDisplayTitle(Run& run, DisplayEntry* entry, const char* title);
// Drawing onto the display goes to its back buffer, shown by Flip, until EndDoubleBuffer.
void BeginDoubleBuffer(Run& run, DisplayEntry* entry);
void EndDoubleBuffer(Run& run, DisplayEntry* entry);
// Clears the display to `colour`: on a double-buffered display its back buffer (the display's own
// target made current first), on a single-buffered one its pixel buffer, which shows at once.
void ClearDisplay(Run& run, DisplayEntry* entry, uint32_t colour);
// The display whose host display handle is `hostDisplay`, or null.
DisplayEntry* FindDisplayEntry(const DisplaysPart& displays, const void* hostDisplay);

// Finds the SDL window the plug-in made for the display (the window carries the display's handle
// as data) and its renderer; false when there is none.
bool FindDisplayWindow(Run& run, DisplayEntry* entry);

// The host shows a display scaled while its window and its buffer differ in size.
void AnswerScaling(const DisplayEntry* entry);
// The host's answer to a new window size: whether the display is shown scaled, and for a display
// opened with resize_buffer the buffer of the window's size.
void WindowResized(Run& run, DisplayEntry* entry, int32_t width, int32_t height);
// ChangeBufferSize and the host's answers to it; returns the plug-in's result. When it fails the
// display has no buffer until a later change succeeds, and keeps its old size.
int32_t ChangeBuffer(Run& run, DisplayEntry* entry, int32_t width, int32_t height);
// A single-buffered display whose window was exposed is shown again from its pixel buffer, as
// the plug-in asked the host.
void RefreshExposed(Run& run);

// Whether the window can take the size: headless windows drawn through GL grow up to their
// canvas (DisplaysPart::canvases); false with the reason.
bool FitsCanvas(const DisplaysPart& displays, const SDL_Window* window, int width, int height,
                std::string* why);

// The pointer's position in the display's buffer coordinates, as the plug-in reports it.
void PointerPosition(Run& run, DisplayEntry* entry, int32_t* x, int32_t* y);

// The pixel buffer of a single-buffered display, as the plug-in hands it to the host's raw
// drawing service: valid until the display's buffer changes. False for a double-buffered display
// or one without a buffer.
bool DisplayPixelBuffer(Run& run, DisplayEntry* entry, host::RawBuffer* buffer);

// Runs a drawing call that changes no pixel, putting back the draw colour and blend mode it
// sets on the renderer, since scripts may rely on those they set through the sdl library.
template <typename Draw>
void WithoutTrace(DisplayEntry* entry, Draw draw) {
  Uint8 r = 0, g = 0, b = 0, a = 0;
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  if (entry->renderer != nullptr) {
    SDL_GetRenderDrawColor(entry->renderer, &r, &g, &b, &a);
    SDL_GetRenderDrawBlendMode(entry->renderer, &blend);
  }
  draw();
  if (entry->renderer != nullptr) {
    SDL_SetRenderDrawColor(entry->renderer, r, g, b, a);
    SDL_SetRenderDrawBlendMode(entry->renderer, blend);
  }
}

}  // namespace runner
