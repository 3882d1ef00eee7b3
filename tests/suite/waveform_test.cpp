// The waveform picture of a sound check: the marked frame's column, the traces where the samples
// are, each channel in its own lane, the difference below, and frames only one sound has.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "runner/media/waveform.h"

namespace {

using runner::Image;
using runner::WaveformLayout;

uint32_t At(const Image& image, int x, int y) {
  return image.pixels.at(static_cast<size_t>(y) * image.width + x);
}

std::set<int> ColumnsWith(const Image& image, uint32_t colour, int y) {
  std::set<int> columns;
  for (int x = 0; x < image.width; ++x)
    if (At(image, x, y) == colour) columns.insert(x);
  return columns;
}

// The columns where `colour` reaches its highest row within the rows [top, bottom).
std::set<int> ColumnsOfHighest(const Image& image, uint32_t colour, int top, int bottom) {
  for (int y = top; y < bottom; ++y)
    if (std::set<int> columns = ColumnsWith(image, colour, y); !columns.empty()) return columns;
  return {};
}

// The columns where `colour` reaches its lowest row above `bottom`.
std::set<int> ColumnsOfLowest(const Image& image, uint32_t colour, int bottom) {
  for (int y = bottom - 1; y >= 0; --y)
    if (std::set<int> columns = ColumnsWith(image, colour, y); !columns.empty()) return columns;
  return {};
}

std::string Describe(const std::set<int>& columns) {
  std::string text;
  for (int x : columns) text += std::to_string(x) + " ";
  return text.empty() ? "none" : text;
}

// A silent golden, and a run whose left channel has one loud sample: the mark, the spike in the
// actual trace and the difference all stand in the same columns, wherever the frame lies and
// however many frames a column shows.
TEST(Waveform, MarksTheFrameWhereTheSamplesDiffer) {
  struct Case {
    const char* what;
    size_t frames;       // the sounds' length
    int64_t spike;       // the frame that differs
    int64_t plotFrames;  // frames in view; 0 for one a column
  };
  const Case cases[] = {
      {"one frame a column, mid-sound", 48000, 24000, 0},
      {"near the start", 48000, 3, 0},
      {"the last frame", 48000, 47999, 0},
      {"zoomed in, 200 frames in view", 48000, 1234, 200},
      {"zoomed out, 20000 frames in view", 48000, 30011, 20000},
      {"a sound shorter than the view", 300, 150, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> expected(c.frames * 2, 0);
    std::vector<int16_t> actual = expected;
    actual[static_cast<size_t>(c.spike) * 2] = 20000;
    WaveformLayout layout;
    Image image =
        runner::DrawWaveform(expected, actual, c.spike, {.frames = c.plotFrames}, &layout);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * image.height);

    const WaveformLayout::Lane& left = layout.left;
    std::set<int> spike =
        ColumnsOfHighest(image, runner::kWaveActual, left.top, left.top + left.height);
    ASSERT_FALSE(spike.empty()) << "no actual trace in the left lane";
    EXPECT_EQ(spike.count(layout.Column(c.spike)), 1u) << Describe(spike);
    // The spike is the highest point of the actual trace, above the middle of the lane.
    int peakRow = -1;
    for (int y = left.top; y < left.top + left.height && peakRow < 0; ++y)
      if (At(image, *spike.begin(), y) == runner::kWaveActual) peakRow = y;
    EXPECT_LT(peakRow, left.top + left.height / 4);

    // The arrow's tip above the plot points into the spike's columns, and the band of the mark
    // (seen in the right lane, where both sounds are silent, off the zero line) covers them.
    std::set<int> tip = ColumnsOfLowest(image, runner::kWaveMarker, left.top);
    ASSERT_EQ(tip.size(), 1u) << Describe(tip);
    EXPECT_EQ(spike.count(*tip.begin()), 1u)
        << "tip " << *tip.begin() << ", spike " << Describe(spike);
    std::set<int> band = ColumnsWith(image, runner::kWaveMarkerBand, layout.right.top + 2);
    EXPECT_EQ(band, spike) << "band " << Describe(band) << ", spike " << Describe(spike);

    // The difference shows in those columns and in no column far from them.
    const WaveformLayout::Lane& diff = layout.difference;
    std::set<int> red;
    for (int y = diff.top; y < diff.top + diff.height; ++y)
      for (int x : ColumnsWith(image, runner::kWaveDifference, y)) red.insert(x);
    ASSERT_FALSE(red.empty());
    EXPECT_LE(*spike.begin() - *red.begin(), 1) << Describe(red);
    EXPECT_LE(*red.rbegin() - *spike.rbegin(), 1) << Describe(red);
  }
}

// The golden holds +8000 on the left and silence on the right; the run turns the left channel
// to -8000 from frame 500 on. The traces stand where the samples are: one trace (both colours
// at once) before frame 500, the expected one above the zero line and the actual one below it
// after; nothing but the zero line on the right.
TEST(Waveform, TracesStandWhereTheSamplesAre) {
  std::vector<int16_t> expected(2000 * 2, 0);
  for (size_t i = 0; i < 2000; ++i) expected[2 * i] = 8000;
  std::vector<int16_t> actual = expected;
  for (size_t i = 500; i < 2000; ++i) actual[2 * i] = -8000;
  WaveformLayout layout;
  Image image = runner::DrawWaveform(expected, actual, 500, {}, &layout);

  const WaveformLayout::Lane& left = layout.left;
  int high = layout.Row(left, 8000), low = layout.Row(left, -8000), zero = layout.Row(left, 0);
  ASSERT_LT(high, zero);
  ASSERT_LT(zero, low);
  EXPECT_GT(high, left.top);
  EXPECT_LT(low, left.top + left.height - 1);

  int before = layout.Column(400), after = layout.Column(600);
  EXPECT_EQ(At(image, before, high), runner::kWaveBoth);
  EXPECT_NE(At(image, before, low), runner::kWaveActual);
  EXPECT_EQ(At(image, after, high), runner::kWaveExpected);
  EXPECT_EQ(At(image, after, low), runner::kWaveActual);
  // The lane's rows away from the traces are not drawn on.
  for (int y : {high - 3, (high + zero) / 2, (zero + low) / 2, low + 3}) {
    uint32_t pixel = At(image, after, y);
    EXPECT_TRUE(pixel != runner::kWaveExpected && pixel != runner::kWaveActual &&
                pixel != runner::kWaveBoth)
        << "row " << y;
  }

  // Only the zero line on the right, where the sounds agree.
  const WaveformLayout::Lane& right = layout.right;
  for (int y = right.top; y < right.top + right.height; ++y) {
    for (int x = layout.plotLeft; x < layout.plotLeft + layout.plotWidth; ++x) {
      uint32_t pixel = At(image, x, y);
      ASSERT_NE(pixel, runner::kWaveExpected) << x << "," << y;
      ASSERT_NE(pixel, runner::kWaveActual) << x << "," << y;
      if (pixel == runner::kWaveBoth) {
        ASSERT_EQ(y, layout.Row(right, 0)) << x;
      }
    }
  }

  // The difference, -16000, where the run parts from the golden, and none before.
  const WaveformLayout::Lane& diff = layout.difference;
  EXPECT_EQ(At(image, after, layout.Row(diff, -16000)), runner::kWaveDifference);
  EXPECT_GT(layout.Row(diff, -16000), layout.Row(diff, 0));
  for (int y = diff.top; y < diff.top + diff.height; ++y)
    EXPECT_NE(At(image, before, y), runner::kWaveDifference) << "row " << y;
}

// Frames only one sound has are shaded, and the shorter sound's trace ends where it ends.
TEST(Waveform, FramesOnlyOneSoundHasAreShaded) {
  std::vector<int16_t> expected(1000 * 2, 6000);
  std::vector<int16_t> actual(600 * 2, 6000);
  WaveformLayout layout;
  Image image = runner::DrawWaveform(expected, actual, 600, {}, &layout);
  int inBoth = layout.Column(500), onlyExpected = layout.Column(800);
  int row = layout.Row(layout.left, 6000);
  EXPECT_EQ(At(image, inBoth, row), runner::kWaveBoth);
  EXPECT_EQ(At(image, onlyExpected, row), runner::kWaveExpected);
  int diffRow = layout.difference.top + 2;
  EXPECT_NE(At(image, inBoth, diffRow), runner::kWaveMissing);
  EXPECT_EQ(At(image, onlyExpected, diffRow), runner::kWaveMissing);
}

// Sizes and frames out of range are brought into range, never drawn outside the picture.
TEST(Waveform, DegenerateInputsStayInThePicture) {
  struct Case {
    const char* what;
    size_t expectedFrames, actualFrames;
    int64_t frame;
    runner::WaveformOptions options;
    int width, height;
  };
  const Case cases[] = {
      {"no sound at all", 0, 0, 0, {}, 960, 400},
      {"a frame past the end", 100, 100, 1000000, {}, 960, 400},
      {"a negative frame", 100, 100, -5, {}, 960, 400},
      {"a picture too small", 100, 100, 50, {.width = 10, .height = 10}, 320, 200},
      {"a picture too large", 100, 100, 50, {.width = 100000, .height = 100000}, 4096, 4096},
      {"one frame in view", 100, 100, 50, {.frames = 1}, 960, 400},
      {"far more frames than columns", 500000, 500000, 250000, {.frames = 480000}, 960, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> expected(c.expectedFrames * 2, 1000), actual(c.actualFrames * 2, -1000);
    WaveformLayout layout;
    Image image = runner::DrawWaveform(expected, actual, c.frame, c.options, &layout);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.pixels.size(), static_cast<size_t>(c.width) * c.height);
    EXPECT_GE(layout.plotLeft, 0);
    EXPECT_LE(layout.plotLeft + layout.plotWidth, image.width);
    EXPECT_LE(layout.axisTop, image.height);
  }
}

}  // namespace
