// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/image.h"

#include <SDL_image.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "runner/media/transform.h"
#include "runner/sys/files.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

constexpr int kJpegQuality = 90;
// Deflate makes at most 1032 bytes of one: a PNG's rows can be no larger than that many times
// its file.
constexpr uint64_t kDeflateRatio = 1032;

std::string SizeText(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The size a JPEG's frame header (its first SOF segment) gives, found by stepping over the
// segments before it; false when the file is no JPEG or has none.
bool JpegSize(std::FILE* file, uint64_t* width, uint64_t* height) {
  unsigned char start[2];
  if (std::fread(start, 1, 2, file) != 2 || start[0] != 0xFF || start[1] != 0xD8) return false;
  for (int segments = 0; segments < 4096; ++segments) {
    unsigned char marker[4];
    if (std::fread(marker, 1, 4, file) != 4 || marker[0] != 0xFF) return false;
    const int kind = marker[1];
    const long length = marker[2] << 8 | marker[3];
    if (length < 2) return false;
    const bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
    if (frame) {
      unsigned char header[5];
      if (std::fread(header, 1, 5, file) != 5) return false;
      *height = uint64_t{header[1]} << 8 | header[2];
      *width = uint64_t{header[3]} << 8 | header[4];
      return true;
    }
    if (std::fseek(file, length - 2, SEEK_CUR) != 0) return false;
  }
  return false;
}

// A PNG's or a JPEG's size as its header gives it, checked before the picture is decoded: at
// most kMaxSide a side, and for a PNG no more rows than the file's bytes can hold (a picture of a
// bit a pixel, squeezed as far as deflate goes). Other files, and headers that do not read, pass:
// their loader judges them.
bool HeaderSizeFits(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return true;
  struct stat info {};
  const bool sized = fstat(fileno(file), &info) == 0;
  unsigned char header[24];
  const size_t got = std::fread(header, 1, sizeof header, file);
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool png = got == sizeof header && std::memcmp(header, kSignature, 8) == 0 &&
                   std::memcmp(header + 12, "IHDR", 4) == 0;
  uint64_t width = 0, height = 0;
  bool known = png;
  if (png) {
    auto word = [&](int at) {
      return uint64_t{header[at]} << 24 | uint64_t{header[at + 1]} << 16 |
             uint64_t{header[at + 2]} << 8 | uint64_t{header[at + 3]};
    };
    width = word(16);
    height = word(20);
  } else {
    std::rewind(file);
    known = JpegSize(file, &width, &height);
  }
  std::fclose(file);
  if (!known || !sized) return true;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    *error = path + ": the header says " + SizeText(width, height) + " pixels; a picture is 1 to " +
             std::to_string(kMaxSide) + " pixels a side";
    return false;
  }
  const uint64_t fewestBytes = height * (1 + (width + 7) / 8);
  if (png && fewestBytes > static_cast<uint64_t>(info.st_size) * kDeflateRatio) {
    *error = path + ": the header says " + SizeText(width, height) + " pixels, more than its " +
             std::to_string(info.st_size) + " bytes can hold (the file is damaged)";
    return false;
  }
  return true;
}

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
  if (!HeaderSizeFits(path, error)) return false;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (loaded == nullptr) {
    *error = path + ": " + IMG_GetError();
    return false;
  }
  if (loaded->w > kMaxSide || loaded->h > kMaxSide) {
    *error = path + ": the picture is " + SizeText(loaded->w, loaded->h) +
             " pixels; a picture is at most " + std::to_string(kMaxSide) + " pixels a side";
    SDL_FreeSurface(loaded);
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
  if (!encoded && !file.Failed()) file.RecordFailure(IMG_GetError());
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
