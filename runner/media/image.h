// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Pictures: ARGB pixels in memory, and image files read and written through SDL2_image.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace runner {

// How the pixels of a frame read back or handed to a movie are laid out.
enum class PixelLayout {
  kArgb8888Words,  // 0xAARRGGBB 32-bit words in the machine's byte order (B, G, R, A bytes here)
  kRgbaBytes,      // R, G, B, A bytes, as GL drivers often hold a window's frame
};

// 0xAARRGGBB words, rows of `width`.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  bool Empty() const { return pixels.empty(); }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// An image file (PNG, JPEG and the rest SDL2_image reads) as ARGB words; `hasAlpha` tells whether
// the file carries transparency. False with "<path>: <reason>", also for a picture over kMaxSide
// pixels a side; a PNG's or a JPEG's header is checked before it is decoded, so that a small file
// that promises a huge picture takes no memory.
bool LoadImageFile(const std::string& path, Image* image, bool* hasAlpha, std::string* error);

// Writes the image as PNG or JPEG, as the file name's ending says; false with "<path>: <reason>".
bool SaveImage(const Image& image, const std::string& path, std::string* error);

// Copies an ARGB8888 surface's rows into `image` (its pitch dropped) and frees the surface.
void TakeArgbSurface(SDL_Surface* argb, Image* image);

// Sets every pixel's alpha to 255: a window shows red, green and blue; its alpha shows nowhere.
void MakeOpaque(Image* image);

}  // namespace runner
