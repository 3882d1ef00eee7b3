// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/image.h"

#include <SDL_image.h>

#include <cstring>

#include "runner/sys/files.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

constexpr int kJpegQuality = 90;

WholeFile* FileOf(SDL_RWops* ops) {
  return static_cast<WholeFile*>(ops->hidden.unknown.data1);
}

// SDL_image writes through an SDL_RWops; this one hands every byte to a WholeFile, whose own
// checks decide whether the picture is put in place.
SDL_RWops* WholeFileOps(WholeFile* file) {
  SDL_RWops* ops = SDL_AllocRW();
  if (ops == nullptr) return nullptr;
  ops->type = SDL_RWOPS_UNKNOWN;
  ops->hidden.unknown.data1 = file;
  ops->size = [](SDL_RWops* self) -> Sint64 { return FileOf(self)->Size(); };
  ops->seek = [](SDL_RWops* self, Sint64 offset, int whence) -> Sint64 {
    return FileOf(self)->Seek(offset, whence);
  };
  ops->read = [](SDL_RWops* self, void* data, size_t size, size_t count) -> size_t {
    return size == 0 ? 0 : FileOf(self)->Read(data, size * count) / size;
  };
  ops->write = [](SDL_RWops* self, const void* data, size_t size, size_t count) -> size_t {
    return FileOf(self)->Write(data, size * count) ? count : 0;
  };
  ops->close = [](SDL_RWops* self) -> int {
    SDL_FreeRW(self);
    return 0;
  };
  return ops;
}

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
  WholeFile file(path);
  SDL_RWops* ops = file.Open() ? WholeFileOps(&file) : nullptr;
  if (ops == nullptr) {
    SDL_FreeSurface(surface);
    *error = file.Failed() ? file.Error() : path + ": " + SDL_GetError();
    return false;
  }
  bool encoded = Extension(path) == "png" ? IMG_SavePNG_RW(surface, ops, 1) == 0
                                          : IMG_SaveJPG_RW(surface, ops, 1, kJpegQuality) == 0;
  SDL_FreeSurface(surface);
  // A write that failed is the file's reason; the encoder's own error only when every write went.
  if (!encoded && !file.Failed()) file.Fail(IMG_GetError());
  return file.Finish(error);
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
