/*
 * Keeps one X connection of its own for the object's lifetime and fetches the cursor afresh
 * through XFixes on each call; a failed connection gives an empty result.
 */
#include "tests/x11/shown_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace test {

ShownCursor::ShownCursor() : display_(XOpenDisplay(nullptr)) {}

ShownCursor::~ShownCursor() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

std::vector<uint32_t> ShownCursor::Pixels(int width, int height) {
  std::vector<uint32_t> pixels;
  if (display_ == nullptr) return pixels;
  XFixesCursorImage* image = XFixesGetCursorImage(static_cast<Display*>(display_));
  if (image == nullptr) return pixels;
  if (image->width == width && image->height == height) {
    // XFixes holds each pixel in an unsigned long, often 64 bits, so a block copy would not do.
    for (int i = 0; i < width * height; ++i)
      pixels.push_back(static_cast<uint32_t>(image->pixels[i]));
  }
  XFree(image);
  return pixels;
}

}  // namespace test
