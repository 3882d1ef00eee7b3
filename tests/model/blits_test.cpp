// Blits and drawing through the model against the real plug-in, without Lua: what lands where,
// cut to the target, and the brushes kept for bitmaps blitted again and again.
#include <gtest/gtest.h>

#include <vector>

#include "runner/model/displays.h"
#include "runner/model/drawing.h"
#include "tests/support/model_harness.h"

namespace {

using runner::BlitSource;
using runner::DisplayEntry;
using runner::Target;

// Colours are 0xAARRGGBB. Since kBlack is nothing but full alpha, OR-ing a pixel with it sets the
// alpha to 255 and leaves the colour alone, so the comparisons below don't depend on the alpha
// read back.
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

Target DisplayTarget(DisplayEntry* entry) {
  return {entry->handle, entry, nullptr};
}

// Starts from an all-zero control, so any field not set here stays zero.
BltBitMapControl Part(int32_t dstX, int32_t dstY, int32_t width, int32_t height) {
  BltBitMapControl control = {};
  control.dstX = dstX;
  control.dstY = dstY;
  control.width = width;
  control.height = height;
  control.opacity = -1;
  control.transparentPen = -1;
  return control;
}

// The part covers columns -1 to 1 and rows 2 to 4 of a 4 by 4 display, so only columns 0 and 1 of
// rows 2 and 3 turn red: four pixels of the nine.
TEST(ModelBlit, APartReachingPastTheTargetLandsCutToIt) {
  test::ModelRun model;
  DisplayEntry* entry = model.Open(4, 4);
  runner::Run& run = model.run();
  runner::ClearDisplay(run, entry, kBlack);
  auto image = test::MakeImage(3, 3, std::vector<uint32_t>(9, kRed));
  BlitSource source;
  source.image = image.get();
  source.width = source.height = 3;
  runner::Blit(run, DisplayTarget(entry), source, Part(-1, 2, 3, 3), 0, -1);
  std::vector<uint32_t> pixels = model.BufferPixels(entry);
  // Stops the test here on a wrong size, as the loop below indexes up to 15.
  ASSERT_EQ(pixels.size(), 16u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bool inside = x <= 1 && y >= 2;
      EXPECT_EQ(pixels[y * 4 + x] | kBlack, inside ? kRed : kBlack) << x << "," << y;
    }
}

// Both parts just touch the display: one starts at column 4, right after the last column, and the
// other covers rows -2 and -1, right before row 0. An edge wrong by one pixel would show red.
TEST(ModelBlit, NothingLandsForAPartWhollyOutside) {
  test::ModelRun model;
  DisplayEntry* entry = model.Open(4, 4);
  runner::Run& run = model.run();
  runner::ClearDisplay(run, entry, kBlack);
  auto image = test::MakeImage(2, 2, std::vector<uint32_t>(4, kRed));
  BlitSource source;
  source.image = image.get();
  source.width = source.height = 2;
  runner::Blit(run, DisplayTarget(entry), source, Part(4, 0, 2, 2), 0, -1);
  runner::Blit(run, DisplayTarget(entry), source, Part(0, -2, 2, 2), 0, -1);
  for (uint32_t pixel : model.BufferPixels(entry)) EXPECT_EQ(pixel | kBlack, kBlack);
}

TEST(ModelBlit, AHostBitmapBlittedAgainOntoADoubleBufferedDisplayReusesItsKeptBrush) {
  test::ModelRun model;
  DisplayEntry* entry = model.Open(8, 8);
  runner::Run& run = model.run();
  runner::BeginDoubleBuffer(run, entry);
  auto image = test::MakeImage(2, 2, {kRed, kBlue, kBlue, kRed});
  BlitSource source;
  source.image = image.get();
  source.width = source.height = 2;
  runner::Blit(run, DisplayTarget(entry), source, Part(1, 1, 2, 2), 0, -1);
  ASSERT_EQ(run.text.drawingCache.Bitmaps(), 1u);
  // The lookup goes by the image's pointer and the display, so the image has to outlive these
  // checks.
  const runner::CachedBrush* kept = run.text.drawingCache.FindBitmap(image.get(), entry, nullptr);
  ASSERT_NE(kept, nullptr);
  // Lands at another position, so reuse can't hinge on the place drawn to.
  runner::Blit(run, DisplayTarget(entry), source, Part(3, 3, 2, 2), 0, -1);
  EXPECT_EQ(run.text.drawingCache.Bitmaps(), 1u);
  // The count alone would still be one if the brush had been dropped and made again; the same
  // pointer ties the entry to the first blit.
  EXPECT_EQ(run.text.drawingCache.FindBitmap(image.get(), entry, nullptr), kept);
  // A blit that replaces is no plain copy: it keeps no other brush.
  runner::Blit(run, DisplayTarget(entry), source, Part(0, 0, 2, 2), kBltReplace, -1);
  EXPECT_EQ(run.text.drawingCache.Bitmaps(), 1u);
}

TEST(ModelDrawing, ClearingASingleBufferedDisplayFillsItsBufferOpaque) {
  test::ModelRun model;
  DisplayEntry* entry = model.Open(3, 2);
  runner::Run& run = model.run();
  runner::ClearDisplay(run, entry, 0x00123456u);
  std::vector<uint32_t> pixels = model.BufferPixels(entry);
  ASSERT_EQ(pixels.size(), 6u);
  // The clear colour has zero alpha, and the mask limits the comparison to red, green and blue.
  for (uint32_t pixel : pixels) EXPECT_EQ(pixel & 0xFFFFFFu, 0x123456u);
  runner::Target target = DisplayTarget(entry);
  runner::FillRect(run, target, 1, 0, 1, 2, kRed);
  runner::WritePixel(run, target, 0, 1, kBlue);
  // The vector holds its own copy of the pixels, so drawing shows only after another read.
  pixels = model.BufferPixels(entry);
  // Pixel (x, y) is at y * 3 + x: the filled column 1 gives 1 and 4, the written pixel (0, 1)
  // gives 3, and 0 keeps the clear colour.
  EXPECT_EQ(pixels[1] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(pixels[4] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(pixels[3] & 0xFFFFFFu, 0x0000FFu);
  EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x123456u);
}

}  // namespace
