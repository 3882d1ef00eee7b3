// The one reader of a frame check's options, which case files and tarnwick.expect_frame share:
// whole numbers where a count is meant, the limits at both ends, and checks that cannot fail
// refused with the option's name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runner/session/golden.h"

namespace {

using runner::FrameCheckValues;

// An empty field means the options should be taken; otherwise the refusal's field and reason are
// both checked. The what becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct OptionsRow {
  const char* what;
  FrameCheckValues values;
  const char* field;  // empty: the options are taken
  const char* why;    // part of the reason
};

class FrameCheckOptionsRows : public ::testing::TestWithParam<OptionsRow> {};

TEST_P(FrameCheckOptionsRows, AreTakenOrRefusedWithTheirName) {
  runner::FrameCheckOptions options;
  runner::OptionProblem problem;
  bool taken = runner::MakeFrameCheckOptions(GetParam().values, &options, &problem);
  EXPECT_EQ(taken, GetParam().field[0] == '\0') << problem.field << ": " << problem.why;
  // The problem is read only after a refusal. A row that wanted a refusal but was taken has
  // already failed above.
  if (taken) return;
  EXPECT_EQ(problem.field, GetParam().field);
  // Only part of the reason is looked for, so a row quotes just the words that matter, such as the
  // offending number.
  EXPECT_NE(problem.why.find(GetParam().why), std::string::npos) << problem.why;
}

// The four builders set one option each and leave the others at their defaults, so a refusal can
// come only from the option under test. They take doubles so that 2.5 and NaN reach the check
// unrounded.
FrameCheckValues Tolerance(double v) {
  FrameCheckValues values;
  values.tolerance = v;
  return values;
}
FrameCheckValues Pixels(double v) {
  FrameCheckValues values;
  values.maxDiffPixels = v;
  return values;
}
FrameCheckValues Ratio(double v) {
  FrameCheckValues values;
  values.maxDiffRatio = v;
  return values;
}
FrameCheckValues Mask(double x, double y, double w, double h) {
  FrameCheckValues values;
  values.masks.push_back({x, y, w, h});
  return values;
}

// The rows sit on both sides of the limits. The largest frame has 16384 * 16384 = 268435456
// pixels, so a check allowing 268435455 can still fail and one allowing one more cannot. The mask
// at x -5 ends at -5 + 16389 = 16384 and so covers the full width; a height of 16383 leaves one
// row to compare. Paths count from 1: mask[1][2] is the first mask's y.
INSTANTIATE_TEST_SUITE_P(
    Rows, FrameCheckOptionsRows,
    ::testing::Values(
        OptionsRow{"none", {}, "", ""}, OptionsRow{"tolerance_254", Tolerance(254), "", ""},
        OptionsRow{"tolerance_255", Tolerance(255), "tolerance", "255 lets every pixel pass"},
        OptionsRow{"tolerance_fraction", Tolerance(2.5), "tolerance",
                   "a whole number from 0 to 254 was expected, not 2.5"},
        OptionsRow{"tolerance_negative", Tolerance(-1), "tolerance", "not -1"},
        OptionsRow{"tolerance_nan", Tolerance(NAN), "tolerance", "not nan"},
        OptionsRow{"pixels_largest", Pixels(268435455), "", ""},
        OptionsRow{"pixels_every", Pixels(268435456), "max_diff_pixels",
                   "lets every pixel of the largest frame (16384x16384) differ"},
        OptionsRow{"pixels_1e15", Pixels(1e15), "max_diff_pixels", "cannot fail"},
        OptionsRow{"pixels_fraction", Pixels(0.5), "max_diff_pixels", "not 0.5"},
        OptionsRow{"ratio_below_1", Ratio(0.999), "", ""},
        OptionsRow{"ratio_1", Ratio(1), "max_diff_ratio", "1 lets every pixel differ"},
        OptionsRow{"ratio_nan", Ratio(NAN), "max_diff_ratio", "a share from 0 to below 1"},
        OptionsRow{"mask_all_but_a_row", Mask(0, 0, 16384, 16383), "", ""},
        OptionsRow{"mask_whole", Mask(-5, 0, 16389, 16384), "mask[1]",
                   "covers every pixel a frame can have"},
        OptionsRow{"mask_fraction", Mask(0, 0.5, 4, 4), "mask[1][2]", "the y: a whole number"},
        OptionsRow{"mask_negative_width", Mask(0, 0, -4, 4), "mask[1][3]", "the width"},
        OptionsRow{"mask_far", Mask(0, 0, 4, 1e9), "mask[1][4]", "16777216"}),
    [](const ::testing::TestParamInfo<OptionsRow>& info) { return std::string(info.param.what); });

TEST(FrameCheckOptions, AreKeptAsGivenAndBoundInNumber) {
  FrameCheckValues values;
  values.tolerance = 3;
  values.maxDiffPixels = 10;
  values.maxDiffRatio = 0.25;
  values.masks = {{1, 2, 3, 4}, {-6, -7, 8, 9}};
  runner::FrameCheckOptions options;
  runner::OptionProblem problem;
  ASSERT_TRUE(runner::MakeFrameCheckOptions(values, &options, &problem)) << problem.why;
  EXPECT_EQ(options.tolerance, 3);
  EXPECT_EQ(options.maxDiffPixels, 10);
  EXPECT_EQ(options.maxDiffRatio, 0.25);
  ASSERT_EQ(options.masks.size(), 2u);
  EXPECT_EQ(options.masks[1].x, -6);
  EXPECT_EQ(options.masks[1].height, 9);

  // The other values were accepted just above and each mask is a single pixel, so only the number
  // of masks can cause the refusal. It names the whole list, without an index.
  values.masks.assign(runner::kMostMasks + 1, {0, 0, 1, 1});
  EXPECT_FALSE(runner::MakeFrameCheckOptions(values, &options, &problem));
  EXPECT_EQ(problem.field, "mask");
}

// A frame its masks cover whole compared nothing: it does not pass.
TEST(FrameCheckOptions, AFrameMaskedWholeDoesNotMatch) {
  runner::Image frame;
  frame.width = 4;
  frame.height = 3;
  frame.pixels.assign(12, 0xFF000000u);
  runner::Image golden = frame;
  // Index 5 is pixel (1, 1) of the 4-wide frame: 1 * 4 + 1.
  golden.pixels[5] = 0xFFFFFFFFu;
  runner::FrameCheckOptions options;
  options.masks = {{0, 0, 4, 3}};
  runner::FrameComparison comparison = runner::CompareFrames(frame, golden, options);
  EXPECT_EQ(comparison.compared, 0u);
  EXPECT_FALSE(runner::Matches(comparison, options));
  // Now the bottom row's four pixels are compared and found equal, while the differing pixel in
  // row 1 stays masked.
  options.masks = {{0, 0, 4, 2}};
  comparison = runner::CompareFrames(frame, golden, options);
  EXPECT_TRUE(runner::Matches(comparison, options));
}

}  // namespace
