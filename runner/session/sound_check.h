// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The sound check of a test case: the sound a run produced against the golden kept beside the
// case. Both are 16-bit stereo at 48000 frames a second, as interleaved samples (left, right,
// left, ...).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace runner {

constexpr int kCheckedSoundChannels = 2;

// How far a sample may lie from the golden's and still count as the same, in sample units (the
// steps of a 16-bit sample, 0 to 65535); 0 is an exact comparison.
struct SoundTolerance {
  int units = 0;
};

// A tolerance given in decibels below full scale. Full scale is 32768 units (the largest
// magnitude of a 16-bit sample), and the tolerance is the whole number of units at that level,
// rounded down so that it never allows more than asked for:
//   units = floor(32768 * 10^(-dB / 20))
// so 60 dB allows 32 units, 40 dB 327, 6 dB 16422, and 91 dB or more none (exact). The sign is
// not read: 60 and -60 both mean 60 dB below full scale. NaN gives an exact comparison.
SoundTolerance ToleranceBelowFullScale(double decibels);

// What a comparison found. A frame differs when either of its samples lies further from the
// golden's than the tolerance.
struct SoundComparison {
  bool same = true;  // the same length, and no frame differs
  bool lengthsDiffer = false;
  int64_t expectedFrames = 0;  // a last, incomplete frame counts as a frame
  int64_t actualFrames = 0;
  // The first frame that differs, -1 when none does. When the frames both sounds have agree but
  // one sound is longer, it is the first frame that only the longer one has.
  int64_t firstFrame = -1;
  double firstSeconds = -1;  // firstFrame's time from the start
  int firstChannel = -1;     // 0 left, 1 right; -1 when the first difference is a missing frame
  int firstExpected = 0;     // the samples of that channel at firstFrame, when both have it
  int firstActual = 0;
  int64_t differingFrames = 0;  // frames both sounds have that differ
  int largestDifference = 0;    // in units, over the frames both sounds have
  int toleranceUnits = 0;
};

// Compares the actual sound with the expected one. The lengths are compared in samples, so a
// sound that ends in an incomplete frame differs from one that does not; the frames compared are
// the whole frames both have.
SoundComparison CompareSounds(std::span<const int16_t> expected, std::span<const int16_t> actual,
                              SoundTolerance tolerance);

// One line saying what differs, as the check prints it (empty when the sounds are the same):
//   "12 of 48000 frames differ, the first at 0.250000 s (frame 12000, right: 1200 where the golden
//    has 0); largest difference 1200 units (-28.7 dBFS), tolerance 0"
//   "the sound is 24000 frames (0.500000 s) long, the golden 48000 frames (1.000000 s)"
std::string DescribeSoundComparison(const SoundComparison& comparison);

}  // namespace runner
