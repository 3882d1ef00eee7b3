// Captures for unattended runs (the first display's last frame as PNG, the mixer's output as
// WAV) and image files read through SDL2_image.
#include <SDL_image.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>

#include "display/display_record.h"
#include "host/runner_state.h"

namespace host {
namespace {

constexpr int kRecordedChannels = 2;
constexpr int kRecordedRate = 48000;

bool Wanted(const DisplayEntry* entry) {
  const Runner& runner = CurrentRunner();
  return entry->first && !runner.options.screenshotPath.empty() && !runner.firstDisplayDone;
}

// The pixel buffer as a refresh shows it: the plug-in's frame texture blends it over what the
// window held, black for the parts never drawn.
void CopyPixelBuffer(const DisplayEntry* entry, Image* image) {
  const DisplayRecord* d = entry->record;
  if (d->pixels == nullptr) return;
  image->width = d->bufferWidth;
  image->height = d->bufferHeight;
  size_t count = static_cast<size_t>(d->bufferWidth) * static_cast<size_t>(d->bufferHeight);
  image->pixels.assign(d->pixels, d->pixels + count);
  for (uint32_t& pixel : image->pixels) {
    uint32_t alpha = pixel >> 24;
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
      result |= (((pixel >> shift) & 0xFF) * alpha + 127) / 255 << shift;
    pixel = result;
  }
}

}  // namespace

bool ReadTarget(SDL_Renderer* renderer, SDL_Texture* target, Image* image) {
  SDL_Texture* previous = SDL_GetRenderTarget(renderer);
  if (previous != target) SDL_SetRenderTarget(renderer, target);
  int width = 0, height = 0;
  bool ok = SDL_GetRendererOutputSize(renderer, &width, &height) == 0 && width > 0 && height > 0;
  if (ok) {
    image->width = width;
    image->height = height;
    image->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, image->pixels.data(),
                              width * 4) == 0;
    if (!ok) *image = Image{};
  }
  if (previous != target) SDL_SetRenderTarget(renderer, previous);
  return ok;
}

// Before Flip presents, the frame is on the display's default target: its back buffer while it
// has one, else the window.
void CaptureBeforeFlip(DisplayEntry* entry) {
  if (!Wanted(entry)) return;
  const DisplayRecord* d = entry->record;
  Image& image = CurrentRunner().screenshot;
  if (ReadTarget(d->renderer, d->backBuffer, &image))
    for (uint32_t& pixel : image.pixels) pixel |= 0xFF000000u;
}

// The first display's last frame, when it closes or the script ends: after a Flip it was taken
// before the present; after a single-buffered refresh it is the pixel buffer.
void CaptureFinalFrame(DisplayEntry* entry) {
  if (!Wanted(entry)) return;
  Runner& runner = CurrentRunner();
  runner.firstDisplayDone = true;
  if (!entry->lastPresentedByFlip) CopyPixelBuffer(entry, &runner.screenshot);
}

bool LoadImageFile(const std::string& path, Image* image, bool* hasAlpha, std::string* error) {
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
  return true;
}

bool SavePng(const Image& image, const std::string& path, std::string* error) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(image.pixels.data()), image.width, image.height, 32, image.width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    *error = path + ": " + SDL_GetError();
    return false;
  }
  bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  if (!ok) *error = path + ": " + IMG_GetError();
  SDL_FreeSurface(surface);
  return ok;
}

// The mixer writes signed 16-bit stereo frames at 48000 frames per second in the machine's byte
// order; libsndfile writes them as a 16-bit PCM WAV file.
bool WriteWav(const std::vector<uint8_t>& frames, const std::string& path, std::string* error) {
  SF_INFO info = {};
  info.samplerate = kRecordedRate;
  info.channels = kRecordedChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  std::vector<int16_t> samples(frames.size() / sizeof(int16_t));
  if (!samples.empty())
    std::memcpy(samples.data(), frames.data(), samples.size() * sizeof(int16_t));
  sf_count_t count = static_cast<sf_count_t>(samples.size() / kRecordedChannels);
  bool ok = sf_writef_short(file, samples.data(), count) == count;
  if (!ok) *error = path + ": " + sf_strerror(file);
  if (sf_close(file) != 0 && ok) {
    *error = path + ": cannot finish the file";
    ok = false;
  }
  return ok;
}

void HarvestDiskAudio(Runner& runner) {
  if (!runner.diskAudio || runner.diskAudioPath.empty()) return;
  FILE* file = std::fopen(runner.diskAudioPath.c_str(), "rb");
  if (file == nullptr) return;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    runner.recorded.insert(runner.recorded.end(), buffer, buffer + n);
  std::fclose(file);
  // Whole frames only: a device closed in the middle of a write leaves no half frame behind.
  runner.recorded.resize(runner.recorded.size() / 4 * 4);
}

}  // namespace host
