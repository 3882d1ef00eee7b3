// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/sound_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runner/media/sound.h"

namespace runner {
namespace {

// Compares two interleaved 16-bit sounds and puts the result into words. A level in decibels first
// becomes a tolerance in sample units, the comparison fills a record under that tolerance, and the
// description is made from the record alone, without the samples. Nothing is kept between calls.
constexpr double kFullScale = 32768.0;
// The widest gap between two 16-bit samples: 32767 - (-32768).
constexpr int kLargestUnits = 65535;

std::string Seconds(int64_t frames) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(frames) / kMixRate);
  return text;
}

std::string Length(int64_t frames) {
  return std::to_string(frames) + " frames (" + Seconds(frames) + ")";
}

// Rounds up, so five samples count as three frames.
int64_t Frames(size_t samples) {
  return static_cast<int64_t>((samples + kCheckedSoundChannels - 1) / kCheckedSoundChannels);
}

}  // namespace

SoundTolerance ToleranceBelowFullScale(double decibels) {
  // NaN has to leave here, as converting it to an integer below would be undefined.
  if (std::isnan(decibels)) return {};
  double units = kFullScale * std::pow(10.0, -std::fabs(decibels) / 20.0);
  // A level given as the exact decibels of a whole number of units (20 log10(n / 32768)) comes
  // back a hair below n through rounding; it still means n.
  units = std::floor(units + 1e-9);
  return {static_cast<int>(std::clamp(units, 0.0, static_cast<double>(kLargestUnits)))};
}

SoundComparison CompareSounds(std::span<const int16_t> expected, std::span<const int16_t> actual,
                              SoundTolerance tolerance) {
  SoundComparison result;
  result.toleranceUnits = std::clamp(tolerance.units, 0, kLargestUnits);
  result.expectedFrames = Frames(expected.size());
  result.actualFrames = Frames(actual.size());
  size_t common = std::min(expected.size(), actual.size());
  // Drops an unpaired last sample: lengths of 5 and 8 have 5 in common, cut to 4, which is two
  // whole frames.
  common -= common % kCheckedSoundChannels;
  for (size_t frame = 0; frame * kCheckedSoundChannels < common; ++frame) {
    bool differs = false;
    for (int channel = 0; channel < kCheckedSoundChannels; ++channel) {
      size_t i = frame * kCheckedSoundChannels + channel;
      int difference = std::abs(static_cast<int>(actual[i]) - static_cast<int>(expected[i]));
      // Recorded before the tolerance is applied, so it also covers differences that are accepted.
      result.largestDifference = std::max(result.largestDifference, difference);
      if (difference <= result.toleranceUnits) continue;
      // Only the first difference is kept; left is looked at before right, so it wins when both
      // differ in one frame.
      if (result.firstFrame < 0) {
        result.firstFrame = static_cast<int64_t>(frame);
        result.firstChannel = channel;
        result.firstExpected = expected[i];
        result.firstActual = actual[i];
      }
      differs = true;
    }
    // Counted once a frame, even when both channels differ.
    if (differs) ++result.differingFrames;
  }
  result.lengthsDiffer = expected.size() != actual.size();
  // With no differing frame, the sounds part where the shorter one ends: 6 samples against 8 give
  // frame 3. The channel stays -1.
  if (result.firstFrame < 0 && result.lengthsDiffer)
    result.firstFrame = static_cast<int64_t>(common / kCheckedSoundChannels);
  if (result.firstFrame >= 0)
    result.firstSeconds = static_cast<double>(result.firstFrame) / kMixRate;
  result.same = !result.lengthsDiffer && result.differingFrames == 0;
  return result;
}

std::string DescribeSoundComparison(const SoundComparison& comparison) {
  if (comparison.same) return "";
  std::string text;
  if (comparison.differingFrames > 0) {
    int64_t common = std::min(comparison.expectedFrames, comparison.actualFrames);
    char level[32];
    // A differing frame means a difference of at least 1, so the logarithm is never taken of zero.
    // A difference of 16384 gives -6.0.
    std::snprintf(level, sizeof level, "%.1f",
                  20.0 * std::log10(comparison.largestDifference / kFullScale));
    text = std::to_string(comparison.differingFrames) + " of " + std::to_string(common) +
           " frames differ, the first at " + Seconds(comparison.firstFrame) + " (frame " +
           std::to_string(comparison.firstFrame) + ", " +
           (comparison.firstChannel == 0 ? "left" : "right") + ": " +
           std::to_string(comparison.firstActual) + " where the golden has " +
           std::to_string(comparison.firstExpected) + "); largest difference " +
           std::to_string(comparison.largestDifference) + " units (" + level +
           " dBFS), tolerance " + std::to_string(comparison.toleranceUnits);
  }
  if (comparison.lengthsDiffer) {
    if (!text.empty()) text += "; ";
    // Lengths of 7 and 8 samples both round up to 4 frames, so printing frame counts would show no
    // difference.
    if (comparison.expectedFrames == comparison.actualFrames) {
      text += "the sound and the golden differ in an incomplete last frame";
    } else {
      text += "the sound is " + Length(comparison.actualFrames) + " long, the golden " +
              Length(comparison.expectedFrames);
    }
  }
  return text;
}

}  // namespace runner
