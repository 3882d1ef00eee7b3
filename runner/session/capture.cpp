// Captures for unattended runs (the first display's last frame as PNG or JPEG), the checks of the
// output paths before a run, and image files read through SDL2_image.
#include "runner/session/capture.h"

#include <SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/bitmaps.h"
#include "plugin/interface.h"
#include "runner/model/state.h"
#include "runner/run/x_errors.h"

namespace runner {
namespace {

// How far past the highest window id seen the lookup of a new display's window searches. SDL
// numbers windows in the order it makes them, so the new window is normally the next id.
constexpr uint32_t kWindowIdSearch = 4096;
constexpr int kJpegQuality = 90;

bool Wanted(const DisplayEntry* entry) {
  const Runner& runner = CurrentRunner();
  return entry->first && !runner.firstDisplayDone &&
         (!runner.options.screenshotPath.empty() || !runner.options.expectPath.empty());
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Extension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

// The window shows a frame's red, green and blue; its alpha shows nowhere.
void MakeOpaque(Image* image) {
  for (uint32_t& pixel : image->pixels) pixel |= 0xFF000000u;
}

// Reads the render target the renderer has now.
bool ReadCurrentTarget(SDL_Renderer* renderer, Image* image) {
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

// The pixel buffer of a single-buffered display, which its window shows as it is.
bool ReadPixelBuffer(Runner& runner, DisplayEntry* entry, Image* image) {
  host::RawBuffer buffer;
  if (!DisplayPixelBuffer(runner, entry, &buffer)) return false;
  image->width = buffer.width;
  image->height = buffer.height;
  image->pixels.assign(buffer.pixels, buffer.pixels + static_cast<size_t>(buffer.width) *
                                                          static_cast<size_t>(buffer.height));
  return true;
}

}  // namespace

// A line wholly outside the buffer hands the buffer to the host's raw drawing service (which
// knows its size) and neither changes nor presents anything.
bool DisplayPixelBuffer(Runner& runner, DisplayEntry* entry, host::RawBuffer* buffer) {
  if (runner.plugin.entries.Line == nullptr || entry->doubleBuffered) return false;
  host::ForgetRawBuffer();
  WithoutTrace(entry, [&] { runner.plugin.entries.Line(entry->handle, -1, -1, -1, -1, 0, 0); });
  *buffer = host::LastRawBuffer();
  host::ForgetRawBuffer();
  return buffer->pixels != nullptr && buffer->width > 0 && buffer->height > 0;
}

bool FindDisplayWindow(Runner& runner, DisplayEntry* entry) {
  auto matches = [entry](uint32_t id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    return window != nullptr && SDL_GetWindowData(window, kDisplayWindowDataKey) == entry->handle;
  };
  uint32_t found = 0;
  for (uint32_t id = runner.highestWindowId + 1;
       found == 0 && id <= runner.highestWindowId + kWindowIdSearch; ++id)
    if (matches(id)) found = id;
  for (uint32_t id = 1; found == 0 && id <= runner.highestWindowId; ++id)
    if (matches(id)) found = id;
  if (found == 0) return false;
  runner.highestWindowId = std::max(runner.highestWindowId, found);
  entry->window = SDL_GetWindowFromID(found);
  entry->renderer = SDL_GetRenderer(entry->window);
  KeepRunningAfterXLoss(entry->window);
  return true;
}

// Before Flip presents, the frame is on the display's default target, which Flip then shows:
// stretched over the window from the back buffer while it has one, else as it is.
void CaptureBeforeFlip(DisplayEntry* entry) {
  // Once the X server is gone, the frame last read is the last frame.
  if (!Wanted(entry) || entry->renderer == nullptr || XConnectionFailed()) return;
  Runner& runner = CurrentRunner();
  // An empty fill makes the plug-in select the display's default target.
  WithoutTrace(entry, [&] { runner.plugin.entries.RectFill(entry->handle, 0, 0, 0, 0, 0, 0); });
  // A read during which the X server went away gives no frame: the one before stays.
  Image frame;
  if (ReadCurrentTarget(entry->renderer, &frame) && !XConnectionFailed()) {
    MakeOpaque(&frame);
    runner.screenshot = std::move(frame);
  }
}

// The first display's last frame, when it closes or the script ends: after a Flip it was taken
// before the present; after a single-buffered refresh it is the pixel buffer.
void CaptureFinalFrame(DisplayEntry* entry) {
  if (!Wanted(entry)) return;
  Runner& runner = CurrentRunner();
  runner.firstDisplayDone = true;
  if (entry->lastPresentedByFlip || XConnectionFailed()) return;
  // Double buffering begun but no Flip since: the window still shows the pixel buffer, which is
  // read in single-buffered mode (the display closes next).
  if (entry->doubleBuffered) {
    runner.plugin.entries.EndDoubleBuffer(entry->handle);
    entry->doubleBuffered = false;
  }
  if (ReadPixelBuffer(runner, entry, &runner.screenshot)) MakeOpaque(&runner.screenshot);
}

// "<before><text><after>", built by appending (GCC 12 misjudges chained + on strings).
std::string Around(const char* before, const std::string& text, const char* after) {
  std::string result(before);
  result.append(text).append(after);
  return result;
}

std::string CheckOutputPath(const std::string& path, bool image) {
  if (path.empty()) return "the file name is empty";
  if (image) {
    std::string extension = Extension(path);
    if (extension != "png" && extension != "jpg" && extension != "jpeg")
      return "the file name must end in .png, .jpg or .jpeg";
  }
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0               ? std::string("/")
                                                  : path.substr(0, slash);
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return Around("the folder ", folder, " does not exist");
  if (!S_ISDIR(info.st_mode)) return Around("", folder, " is not a folder");
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (access(path.c_str(), W_OK) != 0) return "the file cannot be written";
  } else if (access(folder.c_str(), W_OK) != 0) {
    return Around("the folder ", folder, " cannot be written");
  }
  return "";
}

bool SaveImage(const Image& image, const std::string& path, std::string* error) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(image.pixels.data()), image.width, image.height, 32, image.width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    *error = path + ": " + SDL_GetError();
    return false;
  }
  std::string extension = Extension(path);
  bool ok = extension == "png" ? IMG_SavePNG(surface, path.c_str()) == 0
                               : IMG_SaveJPG(surface, path.c_str(), kJpegQuality) == 0;
  if (!ok) *error = path + ": " + IMG_GetError();
  SDL_FreeSurface(surface);
  return ok;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool LoadImageFile(const std::string& path, Image* image, bool* hasAlpha, std::string* error) {
  if (IsDirectory(path)) {
    *error = path + ": " + kIsADirectory;
    return false;
  }
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (loaded == nullptr) {
    *error = path + ": " + IMG_GetError();
    return false;
  }
  uint32_t colourKey = 0;
  *hasAlpha = SDL_ISPIXELFORMAT_ALPHA(loaded->format->format) ||
              SDL_GetColorKey(loaded, &colourKey) == 0 ||
              (loaded->format->palette != nullptr && loaded->format->Amask != 0);
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (argb == nullptr) {
    *error = path + ": " + SDL_GetError();
    return false;
  }
  TakeArgbSurface(argb, image);
  return true;
}

void TakeArgbSurface(SDL_Surface* argb, Image* image) {
  image->width = argb->w;
  image->height = argb->h;
  image->pixels.resize(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
  SDL_LockSurface(argb);
  for (int y = 0; y < argb->h; ++y)
    std::memcpy(&image->pixels[static_cast<size_t>(y) * argb->w],
                static_cast<const uint8_t*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch,
                static_cast<size_t>(argb->w) * 4);
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
}

}  // namespace runner
