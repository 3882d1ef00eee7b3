/*
 * Prepares input for drawing tests and reads results back through the plug-in. MakeVideoBitmap
 * turns a vector of pixels, such as Filled returns, into a video bitmap, and VideoPixels copies
 * one back into a vector whose words can be compared with Near and printed with Hex.
 */
#include "tests/support/drawing_helpers.h"

#include <cstdio>
#include <cstdlib>

namespace test {

BltBitMapControl BlitControl(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                             int32_t height) {
  BltBitMapControl control{};
  control.srcX = srcX;
  control.srcY = srcY;
  control.dstX = dstX;
  control.dstY = dstY;
  control.width = width;
  control.height = height;
  control.opacity = -1;
  control.transparentPen = -1;
  return control;
}

std::vector<uint32_t> Filled(int32_t width, int32_t height, uint32_t colour) {
  return std::vector<uint32_t>(static_cast<size_t>(width) * height, colour);
}

VideoBitmap* MakeVideoBitmap(PluginHarness& plugin, DisplayRecord* d, int32_t width, int32_t height,
                             const std::vector<uint32_t>& pixels, uint32_t flags, bool target) {
  TagItem tags[] = {{kVideoTagSource, reinterpret_cast<uintptr_t>(pixels.data())},
                    {kVideoTagDisplay, reinterpret_cast<uintptr_t>(d)},
                    {0, 0}};
  // offscreenRender is shared state outside this function, so its old value is kept and put back
  // right after the allocation; otherwise bitmaps made later would be affected by this call.
  int32_t offscreen = offscreenRender;
  offscreenRender = target ? 1 : 0;
  VideoBitmap* bitmap = plugin.ep().AllocVideoBitMap(width, height, flags, tags);
  offscreenRender = offscreen;
  if (target) SelectRenderTarget(d, nullptr);
  return bitmap;
}

std::vector<uint32_t> VideoPixels(PluginHarness& plugin, VideoBitmap* bitmap) {
  TagItem tags[] = {{0, 0}};
  uint32_t* pixels = plugin.ep().ReadVideoPixels(bitmap, tags);
  if (pixels == nullptr) return {};
  // The words are copied before FreeVideoPixels releases the plug-in's buffer, so the caller has
  // nothing to free.
  std::vector<uint32_t> copy(pixels, pixels + static_cast<size_t>(bitmap->width) * bitmap->height);
  plugin.ep().FreeVideoPixels(pixels);
  return copy;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  // The shifts 0, 8, 16 and 24 cover blue, green, red and alpha. With tolerance 2, 0xFF102030 and
  // 0xFF122030 are near (0x10 against 0x12), while 0xFF132030 is not.
  for (int shift = 0; shift < 32; shift += 8) {
    int ca = static_cast<int>((a >> shift) & 0xFF);
    int cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace test
