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
  std::string png = test::TempPath("pivot.png");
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
  test::ProgramResult run = test::RunHost("--headless --screenshot " + png + " " + script);
  std::remove(script.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(png, &picture));
  std::remove(png.c_str());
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
