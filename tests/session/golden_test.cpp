// Frames compared with their golden pictures: what counts as a difference, and the picture of
// the difference.
#include <gtest/gtest.h>

#include "runner/session/golden.h"

namespace {

// The width is widened before the multiplication, so the pixel count is worked out in size_t and
// not in int.
runner::Image Filled(int width, int height, uint32_t colour) {
  runner::Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height, colour);
  return image;
}

struct Case {
  const char* name;
  uint32_t actual;  // the colour of pixel (2, 1); the others are the expected colour
  int tolerance;
  size_t differing;
  // The greatest difference in one channel, reported even when it lies within the tolerance.
  int largest;
};

class CompareFrames : public ::testing::TestWithParam<Case> {};

TEST_P(CompareFrames, CountsPixelsBeyondTheTolerance) {
  const Case& c = GetParam();
  runner::Image expected = Filled(4, 3, 0xFF406080);
  runner::Image actual = expected;
  // Pixels lie row by row: (2, 1) is index 1 * 4 + 2 = 6.
  actual.pixels[1 * 4 + 2] = c.actual;
  runner::FrameComparison result = runner::CompareFrames(actual, expected, c.tolerance);
  ASSERT_TRUE(result.sameSize);
  EXPECT_EQ(result.differing, c.differing);
  EXPECT_EQ(result.largest, c.largest);
  ASSERT_EQ(result.difference.pixels.size(), 12u);
  // Differing pixels red, the rest a dim grey of the frame.
  EXPECT_EQ(result.difference.At(2, 1) == 0xFFFF0000u, c.differing == 1);
  EXPECT_NE(result.difference.At(0, 0), 0xFFFF0000u);
}

// A difference equal to the tolerance passes: 0x85 - 0x80 = 5 does not count at tolerance 5, but
// 0x86 does. In the last row only green changes, by 0xFF - 0x60 = 159.
INSTANTIATE_TEST_SUITE_P(Cases, CompareFrames,
                         ::testing::Values(Case{"Same", 0xFF406080, 0, 0, 0},
                                           Case{"OneChannelOneStep", 0xFF406081, 0, 1, 1},
                                           Case{"AtTheTolerance", 0xFF406085, 5, 0, 5},
                                           Case{"AboveTheTolerance", 0xFF406086, 5, 1, 6},
                                           Case{"AlphaIsNotShown", 0x00406080, 0, 0, 0},
                                           Case{"LargestOfTheChannels", 0xFF40FF80, 10, 1, 159}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both frames hold 12 black pixels and the tolerance is 255, so only their width and height can
// tell them apart.
TEST(CompareFramesSize, AnotherSizeIsNoMatch) {
  runner::FrameComparison result =
      runner::CompareFrames(Filled(4, 3, 0xFF000000), Filled(3, 4, 0xFF000000), 255);
  EXPECT_FALSE(result.sameSize);
}

// Without a screenshot path the golden's folder is dropped and only its file name is used, so the
// picture does not land among the goldens.
TEST(DifferencePath, BesideTheScreenshotElseNamedAfterTheGolden) {
  EXPECT_EQ(runner::DifferencePath("out/shot.png", "goldens/level.png"), "out/shot-diff.png");
  EXPECT_EQ(runner::DifferencePath("", "goldens/level.png"), "level-diff.png");
}

}  // namespace
