// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/frames.h"

#include "runner/model/displays.h"
#include "runner/model/run.h"
#include "runner/sys/sdl_interpose.h"

namespace runner {
namespace {

bool Wanted(const Run& run, const DisplayEntry* entry) {
  return entry->first && !run.firstDisplayDone &&
         (!run.options.screenshotPath.empty() || !run.options.expectPath.empty());
}

// The pixel buffer of a single-buffered display, which its window shows as it is.
bool ReadPixelBuffer(Run& run, DisplayEntry* entry, Image* image) {
  host::RawBuffer buffer;
  if (!DisplayPixelBuffer(run, entry, &buffer)) return false;
  image->width = buffer.width;
  image->height = buffer.height;
  image->pixels.assign(buffer.pixels, buffer.pixels + static_cast<size_t>(buffer.width) *
                                                          static_cast<size_t>(buffer.height));
  return true;
}

}  // namespace

bool ReadRendererFrame(SDL_Renderer* renderer, Image* image) {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0 || width <= 0 || height <= 0)
    return false;
  image->width = width;
  image->height = height;
  image->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, image->pixels.data(),
                           width * 4) != 0) {
    *image = Image{};
    return false;
  }
  return true;
}

// Flip presents the display's default target: stretched over the window from the back buffer
// while it has one, else as it is.
void CaptureBeforeFlip(Run& run, DisplayEntry* entry) {
  // Once the X server is gone, the frame last read is the last frame.
  if (!Wanted(run, entry) || entry->renderer == nullptr || XConnectionLost()) return;
  // An empty fill makes the plug-in select the display's default target.
  WithoutTrace(entry, [&] { run.plugin.entries.RectFill(entry->handle, 0, 0, 0, 0, 0, 0); });
  // A read during which the X server went away gives no frame: the one before stays.
  Image frame;
  if (ReadRendererFrame(entry->renderer, &frame) && !XConnectionLost()) {
    MakeOpaque(&frame);
    run.screenshot = std::move(frame);
  }
}

void CaptureFinalFrame(Run& run, DisplayEntry* entry) {
  if (!Wanted(run, entry)) return;
  run.firstDisplayDone = true;
  if (entry->lastPresentedByFlip || XConnectionLost()) return;
  // Double buffering begun but no Flip since: the window still shows the pixel buffer, which is
  // read in single-buffered mode (the display closes next).
  if (entry->doubleBuffered) {
    run.plugin.entries.EndDoubleBuffer(entry->handle);
    entry->doubleBuffered = false;
  }
  if (ReadPixelBuffer(run, entry, &run.screenshot)) MakeOpaque(&run.screenshot);
}

}  // namespace runner
