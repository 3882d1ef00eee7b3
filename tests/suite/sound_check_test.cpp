// The sound check: exact and within a tolerance, the first difference found with its time, and
// lengths that differ.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runner/session/sound_check.h"

namespace {

using runner::CompareSounds;
using runner::SoundComparison;
using runner::SoundTolerance;

// One second of a stereo tune, a different tone on each side.
std::vector<int16_t> Tune(size_t frames = 48000) {
  // Samples are interleaved: frame i keeps its left sample at 2 * i and its right one at 2 * i +
  // 1, so 48000 frames take 96000 samples.
  std::vector<int16_t> samples(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / 48000;
    // The peaks of 12000 and 9000 stay well inside int16_t, which leaves room for the changes of
    // up to 2000 units that the tests add.
    samples[2 * i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * t)));
    samples[2 * i + 1] = static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 660 * t)));
  }
  return samples;
}

// One edit to a sample: channel 0 is left and 1 is right, and `by` is a signed amount added to
// what is there, not a new value.
struct Change {
  size_t frame;
  int channel;
  int by;
};

// The samples are taken by value, so the caller's tune stays as it was and can still serve as the
// expected side.
std::vector<int16_t> Changed(std::vector<int16_t> samples, std::initializer_list<Change> changes) {
  for (const Change& change : changes) {
    int16_t& sample = samples[change.frame * 2 + change.channel];
    sample = static_cast<int16_t>(sample + change.by);
  }
  return samples;
}

TEST(SoundCheck, FindsTheFirstDifferenceWithinTheTolerance) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    int tolerance;
    bool same;
    // Frame and channel are both -1 when no sample exceeds the tolerance.
    int64_t firstFrame;
    int firstChannel;
    // Counts frames, not samples, and only those past the tolerance: changes at 300 left, 300
    // right and 301 right make 2.
    int64_t differingFrames;
    // Taken over the whole sound, whatever the tolerance and wherever the first difference lies: 5
    // in the row that passes at tolerance 5, and 2000 from frame 9000 although frame 8000 is
    // reported first.
    int largest;
  };
  const Case cases[] = {
      {"the same sound", {}, 0, true, -1, -1, 0, 0},
      {"one sample one unit off, on the right", {{24000, 1, 1}}, 0, false, 24000, 1, 1, 1},
      {"one sample off at the very start", {{0, 0, -7}}, 0, false, 0, 0, 1, 7},
      {"one sample off at the very end", {{47999, 1, 3}}, 0, false, 47999, 1, 1, 3},
      {"a difference at the tolerance passes", {{100, 0, 5}, {200, 1, -5}}, 5, true, -1, -1, 0, 5},
      {"one unit above the tolerance fails", {{100, 0, 5}, {200, 1, -6}}, 5, false, 200, 1, 1, 6},
      {"a frame counts once", {{300, 0, 50}, {300, 1, 40}, {301, 1, 9}}, 0, false, 300, 0, 2, 50},
      {"the earliest comes first", {{9000, 0, 2000}, {8000, 1, 2}}, 0, false, 8000, 1, 2, 2000},
  };
  std::vector<int16_t> expected = Tune();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> actual = expected;
    // Changed takes an initializer_list, which cannot be made from a vector, so the changes go in
    // one at a time.
    for (const Change& change : c.changes) actual = Changed(actual, {change});
    SoundComparison result = CompareSounds(expected, actual, SoundTolerance{c.tolerance});
    EXPECT_EQ(result.same, c.same);
    EXPECT_FALSE(result.lengthsDiffer);
    EXPECT_EQ(result.firstFrame, c.firstFrame);
    EXPECT_EQ(result.firstChannel, c.firstChannel);
    EXPECT_EQ(result.differingFrames, c.differingFrames);
    EXPECT_EQ(result.largestDifference, c.largest);
    if (c.firstFrame >= 0) {
      EXPECT_DOUBLE_EQ(result.firstSeconds, c.firstFrame / 48000.0);
      // Back from frame and channel to the interleaved index: frame 24000 on the right is sample
      // 48001.
      size_t at = static_cast<size_t>(c.firstFrame) * 2 + c.firstChannel;
      EXPECT_EQ(result.firstExpected, expected[at]);
      EXPECT_EQ(result.firstActual, actual[at]);
    } else {
      EXPECT_EQ(result.firstSeconds, -1);
    }
    // The description is empty exactly when the sounds count as the same.
    EXPECT_EQ(runner::DescribeSoundComparison(result).empty(), c.same);
  }
}

TEST(SoundCheck, OneSampleOffIsDescribedWithItsTime) {
  std::vector<int16_t> expected = Tune();
  // Frame 12000 of 48000 a second lies at 0.25 s.
  std::vector<int16_t> actual = Changed(expected, {{12000, 1, 1200}});
  SoundComparison result = CompareSounds(expected, actual, {});
  ASSERT_FALSE(result.same);
  EXPECT_DOUBLE_EQ(result.firstSeconds, 0.25);
  std::string text = runner::DescribeSoundComparison(result);
  for (const char* part : {"1 of 48000 frames differ", "0.250000 s", "frame 12000", "right",
                           "largest difference 1200 units", "tolerance 0"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
}

TEST(SoundCheck, LengthsThatDiffer) {
  struct Case {
    const char* what;
    // Lengths are in samples, two to a frame, while the texts speak of frames: 96000 samples are
    // 48000 frames, or one second.
    size_t expectedSamples, actualSamples;
    // The first frame that the shorter sound does not hold in full: 48000 samples give 24000, and
    // 96001 give 48000.
    int64_t firstFrame;
    const char* said;
  };
  const Case cases[] = {
      {"the run's sound ends early", 96000, 48000, 24000,
       "the sound is 24000 frames (0.500000 s) long, the golden 48000 frames (1.000000 s)"},
      {"the run's sound goes on", 48000, 96000, 24000,
       "the sound is 48000 frames (1.000000 s) long, the golden 24000 frames (0.500000 s)"},
      {"no sound at all", 96000, 0, 0, "the sound is 0 frames (0.000000 s) long"},
      {"an incomplete last frame", 96002, 96001, 48000, "incomplete last frame"},
  };
  // One frame more than a second, because the last row reads 96002 samples and a shorter tune
  // would put its iterator past the end.
  std::vector<int16_t> tune = Tune(48001);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> expected(tune.begin(), tune.begin() + c.expectedSamples);
    std::vector<int16_t> actual(tune.begin(), tune.begin() + c.actualSamples);
    SoundComparison result = CompareSounds(expected, actual, {});
    EXPECT_FALSE(result.same);
    EXPECT_TRUE(result.lengthsDiffer);
    // Frames that only one sound has are not counted as differing, and no channel is named for
    // them.
    EXPECT_EQ(result.differingFrames, 0);
    EXPECT_EQ(result.firstFrame, c.firstFrame);
    EXPECT_EQ(result.firstChannel, -1);
    std::string text = runner::DescribeSoundComparison(result);
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
  }
}

TEST(SoundCheck, DifferentSamplesAndLengthBothReported) {
  std::vector<int16_t> expected = Tune();
  std::vector<int16_t> actual = Changed(expected, {{100, 0, 9}});
  // This leaves 24000 frames, so the change in frame 100 is still there and comes before the point
  // where the sound ends.
  actual.resize(48000);
  SoundComparison result = CompareSounds(expected, actual, {});
  EXPECT_EQ(result.firstFrame, 100);
  EXPECT_EQ(result.differingFrames, 1);
  EXPECT_TRUE(result.lengthsDiffer);
  std::string text = runner::DescribeSoundComparison(result);
  EXPECT_NE(text.find("frame 100,"), std::string::npos) << text;
  EXPECT_NE(text.find("the sound is 24000 frames"), std::string::npos) << text;
}

TEST(SoundCheck, FullScaleDifferenceDoesNotOverflow) {
  std::vector<int16_t> expected = {std::numeric_limits<int16_t>::min(), 0};
  std::vector<int16_t> actual = {std::numeric_limits<int16_t>::max(), 0};
  // 32767 - (-32768) is 65535, which int16_t cannot hold: narrowed to it, the difference would
  // become -1 and pass. A tolerance one unit lower must therefore still fail.
  SoundComparison result = CompareSounds(expected, actual, SoundTolerance{65534});
  EXPECT_FALSE(result.same);
  EXPECT_EQ(result.largestDifference, 65535);
  EXPECT_TRUE(CompareSounds(expected, actual, SoundTolerance{65535}).same);
}

TEST(SoundCheck, DecibelsBelowFullScaleInUnits) {
  struct Case {
    double decibels;
    // The sign of the level does not matter, and fractions are cut off: 60 dB down is 32768 / 1000
    // = 32.768, so 32 units. At 91 dB less than one unit remains, which gives 0, as does a level
    // that is not a number.
    int units;
  };
  // -90.309 dB is exactly one unit: 20 log10(1 / 32768).
  const Case cases[] = {
      {60, 32}, {-60, 32}, {40, 327},         {6, 16422}, {0, 32768}, {-90.30899869919435, 1},
      {91, 0},  {200, 0},  {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decibels);
    EXPECT_EQ(runner::ToleranceBelowFullScale(c.decibels).units, c.units);
  }
  // At the level and one unit past it.
  std::vector<int16_t> expected = Tune();
  SoundTolerance tolerance = runner::ToleranceBelowFullScale(-60);
  EXPECT_TRUE(CompareSounds(expected, Changed(expected, {{5, 0, 32}}), tolerance).same);
  EXPECT_FALSE(CompareSounds(expected, Changed(expected, {{5, 0, 33}}), tolerance).same);
}

}  // namespace
