// Helpers for tests that draw through the plug-in: blit controls, video bitmaps made from pixels,
// and comparisons of read-back pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"
#include "tests/support/plugin_harness.h"

namespace test {

// A control with the given rectangles and nothing else: no mask, alpha, matrix or palette,
// opacity -1, transparent pen -1.
BltBitMapControl BlitControl(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                             int32_t height);

// width × height words of one colour.
std::vector<uint32_t> Filled(int32_t width, int32_t height, uint32_t colour);

// AllocVideoBitMap from `pixels` on `d`. With `target` the bitmap gets a render-target texture
// (offscreen rendering switched on for the call); the display's target is put back afterwards.
VideoBitmap* MakeVideoBitmap(PluginHarness& plugin, DisplayRecord* d, int32_t width, int32_t height,
                             const std::vector<uint32_t>& pixels, uint32_t flags = 0,
                             bool target = false);

// The pixels of a video bitmap, through ReadVideoPixels, as a vector (empty on failure).
std::vector<uint32_t> VideoPixels(PluginHarness& plugin, VideoBitmap* bitmap);

// Whether every channel of `a` and `b` differs by at most `tolerance` (blending rounds).
bool Near(uint32_t a, uint32_t b, int tolerance = 2);
std::string Hex(uint32_t value);

}  // namespace test
