// tarnwick.draw: a brush drawn by its pivot, turned and scaled about it, read back from the frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/capture_helpers.h"

namespace {

struct Placement {
  double angle;
  double scale;
};

std::ostream& operator<<(std::ostream& out, const Placement& p) {
  return out << p.angle << " degrees, scale " << p.scale;
}

class DrawPivot : public ::testing::TestWithParam<Placement> {};

// A 31 x 17 blue brush with a red 3 x 3 mark about its pixel (22, 5), drawn with the mark's centre
// as the pivot at the centre of the frame's pixel (100, 60): the mark is there, whatever the
// turn and the scale.
TEST_P(DrawPivot, ThePivotStaysOnItsPoint) {
  std::string script = test::TempPath("pivot.lua");
  std::ofstream(script) << "local d = tarnwick.open_display{width = 200, height = 120}\n"
                           "tarnwick.begin_double_buffer(d)\n"
                           "local b = tarnwick.new_brush(d, 31, 17, function(x, y)\n"
                           "  if math.abs(x - 22) <= 1 and math.abs(y - 5) <= 1 then\n"
                           "    return 0xFFFF0000 end\n"
                           "  return 0xFF0000FF end)\n"
                           "tarnwick.cls(d)\n"
                           "tarnwick.draw(d, b, 100.5, 60.5, "
                        << GetParam().angle << ", " << GetParam().scale
                        << ", nil, 22.5, 5.5)\n"
                           "tarnwick.flip(d)\n";
  test::Picture picture;
  ASSERT_TRUE(test::RunForPicture(script, &picture));
  EXPECT_EQ(picture.At(100, 60), 0xFFFF0000u);
  // The brush is there too, around the mark.
  int blue = 0;
  for (uint32_t pixel : picture.pixels) blue += pixel == 0xFF0000FFu;
  EXPECT_GT(blue, static_cast<int>(31 * 17 * GetParam().scale * GetParam().scale * 0.8));
}

INSTANTIATE_TEST_SUITE_P(Turns, DrawPivot,
                         ::testing::Values(Placement{0, 1}, Placement{0, 2}, Placement{30, 1},
                                           Placement{90, 1}, Placement{135, 1.5}, Placement{180, 1},
                                           Placement{270, 2}, Placement{-50, 0.75}));

}  // namespace

namespace {

class MemoryBitmapBlit : public ::testing::TestWithParam<bool> {};

// The three kinds of memory bitmap blitted onto a display of either kind: colours as they are,
// pens through the palette with one pen transparent, bits through their two colours.
TEST_P(MemoryBitmapBlit, ShowsEachKindsPixels) {
  bool doubleBuffered = GetParam();
  std::string script = test::TempPath("memory.lua");
  std::ofstream(script)
      << "tarnwick.require{usebitmapadapter = true}\n"
         "local d = tarnwick.open_display{width = 64, height = 48}\n"
      << (doubleBuffered ? "tarnwick.begin_double_buffer(d)\n" : "")
      << "tarnwick.cls(d, 0x204060)\n"
         "local a = tarnwick.new_memory_bitmap('argb', 8, 8)\n"
         "tarnwick.fill_bitmap(a, 0xFF3060C0)\n"
         "tarnwick.bitmap_pixel(a, 1, 1, 0xFFFF0000)\n"
         "local p = tarnwick.new_memory_bitmap('pens', 10, 4, {palette = {0xFF000000, "
         "0xFF00FF00, 0xFFFF00FF}, bytes_per_row = 16})\n"
         "tarnwick.fill_bitmap(p, 1)\n"
         "tarnwick.bitmap_pixel(p, 3, 2, 2)\n"
         "tarnwick.bitmap_pixel(p, 9, 3, 0)\n"
         "local b = tarnwick.new_memory_bitmap('bits', 17, 3, {data = "
         "string.rep('\\255\\0\\128\\0', "
         "3), palette = {0xFF000080, 0xFFFFFF00}})\n"
         "tarnwick.blit(d, a, 0, 0)\n"
         "tarnwick.blit(d, p, 10, 0, {transparent_pen = 0})\n"
         "tarnwick.blit(d, b, 0, 20)\n"
      << (doubleBuffered ? "tarnwick.flip(d)\n" : "");
  test::Picture picture;
  ASSERT_TRUE(test::RunForPicture(script, &picture));
  EXPECT_EQ(picture.At(0, 0), 0xFF3060C0u);
  EXPECT_EQ(picture.At(1, 1), 0xFFFF0000u);
  EXPECT_EQ(picture.At(10, 0), 0xFF00FF00u);
  EXPECT_EQ(picture.At(13, 2), 0xFFFF00FFu);
  EXPECT_EQ(picture.At(0, 20), 0xFFFFFF00u);
  EXPECT_EQ(picture.At(8, 20), 0xFF000080u);
  EXPECT_EQ(picture.At(16, 22), 0xFFFFFF00u);
  // The transparent pen shows the background on a double-buffered display; on a single-buffered
  // one the plug-in copies every pen as it is.
  EXPECT_EQ(picture.At(19, 3), doubleBuffered ? 0xFF204060u : 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(Displays, MemoryBitmapBlit, ::testing::Bool());

}  // namespace
