// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/frames.h"

#include "runner/model/displays.h"
#include "runner/model/errors.h"
#include "runner/model/movie_recording.h"
#include "runner/model/run.h"
#include "runner/session/frame_reader.h"
#include "runner/sys/sdl_interpose.h"

namespace runner {
namespace {

// Whether the first display's frames are kept: for a capture or a check.
bool ScreenshotWanted(const Run& run, const DisplayEntry* entry) {
  return entry->first && !run.captures.firstDisplayDone &&
         (!run.options.screenshotPath.empty() || !run.options.expectPath.empty() ||
          run.options.checks.caseRun || run.checks.framesWanted);
}

// The pixel buffer of a single-buffered display, which its window shows as it is.
bool ReadPixelBuffer(Run& run, DisplayEntry* entry, FrameBuffer* frame) {
  host::RawBuffer buffer;
  if (!DisplayPixelBuffer(run, entry, &buffer)) return false;
  frame->Assign(buffer.pixels, buffer.width, buffer.height);
  return true;
}

// Makes the display's default target the renderer's: its back buffer while it has one, else the
// window. An empty fill makes the plug-in select it.
void SelectDefaultTarget(Run& run, DisplayEntry* entry) {
  WithoutTrace(entry, [&] { run.plugin.entries.RectFill(entry->handle, 0, 0, 0, 0, 0, 0); });
}

// Reads the window's frame into the run's last frame, whatever target is selected (and selected
// again after). A read during which the X server went away gives no frame.
void ReadWindow(Run& run, DisplayEntry* entry) {
  SDL_Texture* target = SDL_GetRenderTarget(entry->renderer);
  if (target != nullptr) SDL_SetRenderTarget(entry->renderer, nullptr);
  if (!ReadFrame(entry->renderer, &run.captures.lastFrame) || XConnectionLost())
    run.captures.lastFrame.Clear();
  if (target != nullptr) SDL_SetRenderTarget(entry->renderer, target);
}

// The last frame Flip presented headless, not read yet, is read.
void Settle(Run& run, DisplayEntry* entry) {
  if (!entry->frameUnread) return;
  entry->frameUnread = false;
  ReadWindow(run, entry);
}

}  // namespace

int32_t Flip(Run& run, DisplayEntry* entry) {
  bool read = false;
  // Once the X server is gone, the frame last read is the last frame.
  if (entry->doubleBuffered && entry->renderer != nullptr && !XConnectionLost()) {
    const bool screenshot = ScreenshotWanted(run, entry);
    const bool movie = entry->first && MovieWantsFrame(run, entry);
    if (screenshot || movie) SelectDefaultTarget(run, entry);
    if (movie) read = TakeMovieFrameFromRenderer(run, entry);
    if (screenshot) {
      // Headless the window keeps this frame after the present, until the next is drawn into it;
      // a back buffer is drawn into again right after (and its frame is not the window's).
      entry->frameUnread = run.headless && SDL_GetRenderTarget(entry->renderer) == nullptr;
      if (!entry->frameUnread) {
        if (!ReadFrame(entry->renderer, &run.captures.lastFrame) || XConnectionLost())
          run.captures.lastFrame.Clear();
        read = true;
      }
    }
  }
  int32_t result = ENTRY(run, Flip)(entry->handle);
  if (entry->doubleBuffered) entry->lastPresentedByFlip = true;
  if (run.headless && !read && entry->renderer != nullptr) FinishFrame(entry->renderer);
  return result;
}

void FrameOfPass(Run& run) {
  if (!run.captures.movie.Active() || run.captures.firstDisplayDone) return;
  for (const auto& entry : run.displays.open)
    if (entry->first) TakeMovieFrameOfPass(run, entry.get());
}

const FrameBuffer* ShownFrame(Run& run) {
  DisplayEntry* first = nullptr;
  for (const auto& entry : run.displays.open)
    if (entry->first) first = entry.get();
  if (first != nullptr && !run.captures.firstDisplayDone && first->renderer != nullptr &&
      !XConnectionLost()) {
    if (first->lastPresentedByFlip) {
      if (first->frameUnread)
        Settle(run, first);
      else if (!first->frameReadAtFlip)
        ReadWindow(run, first);  // a window's frame that its flip did not read: what it holds
    } else if (!first->doubleBuffered) {
      if (!ReadPixelBuffer(run, first, &run.captures.lastFrame)) run.captures.lastFrame.Clear();
    } else {
      run.captures.lastFrame.Clear();  // double buffering begun, nothing flipped yet
    }
    first->frameReadAtFlip = first->lastPresentedByFlip;
  }
  return run.captures.lastFrame.Empty() ? nullptr : &run.captures.lastFrame;
}

void SettleFrame(Run& run, const SDL_Window* window) {
  for (const auto& entry : run.displays.open)
    if (entry->first && entry->window == window) Settle(run, entry.get());
}

void CaptureFinalFrame(Run& run, DisplayEntry* entry) {
  if (!entry->first || run.captures.firstDisplayDone) return;
  FrameOfPass(run);
  const bool screenshot = ScreenshotWanted(run, entry);
  run.captures.firstDisplayDone = true;
  if (!screenshot || XConnectionLost()) return;
  if (entry->lastPresentedByFlip) {
    Settle(run, entry);
    return;
  }
  // Double buffering begun but no Flip since: the window still shows the pixel buffer, which is
  // read in single-buffered mode (the display closes next).
  if (entry->doubleBuffered) {
    run.plugin.entries.EndDoubleBuffer(entry->handle);
    entry->doubleBuffered = false;
  }
  ReadPixelBuffer(run, entry, &run.captures.lastFrame);
}

}  // namespace runner
