// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/image.h"

#include <SDL_image.h>

#include <cstring>

#include "runner/sys/files.h"

namespace runner {
namespace {

constexpr int kJpegQuality = 90;

}  // namespace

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

bool SaveImage(const Image& image, const std::string& path, std::string* error) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(image.pixels.data()), image.width, image.height, 32, image.width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    *error = path + ": " + SDL_GetError();
    return false;
  }
  bool ok = Extension(path) == "png" ? IMG_SavePNG(surface, path.c_str()) == 0
                                     : IMG_SaveJPG(surface, path.c_str(), kJpegQuality) == 0;
  if (!ok) *error = path + ": " + IMG_GetError();
  SDL_FreeSurface(surface);
  return ok;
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

void MakeOpaque(Image* image) {
  for (uint32_t& pixel : image->pixels) pixel |= 0xFF000000u;
}

}  // namespace runner
