// What the movie tests give the writer (frames with a moving block and their number as bars, a
// sound that is silent until a tone starts at 1.0 s) and what they read back from its files:
// movies decoded with FFmpeg's libraries as players do (the container's edits and the encoders'
// delays applied), folders of frames read with SDL2_image and libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/media/sound.h"

namespace media_test {

// The movies' sound is the mixer's.
constexpr int kSoundRate = runner::kMixRate;

// A picture as 0xAARRGGBB words, rows top-down.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Frame `index` of the test pattern: a smooth background, a block that moves with the index and
// the index as 12 bars along the bottom (light for a one), all opaque.
Picture Pattern(int width, int height, int index);

// `seconds` of 16-bit stereo: silence until `onset` seconds, then a rising sweep (300 to 3000 Hz)
// on the left and a steady 660 Hz tone on the right, both at 0.3 of full scale.
std::vector<int16_t> TestSound(double seconds, double onset);

struct Decoded {
  int width = 0, height = 0;
  int rateNumerator = 0, rateDenominator = 1;  // the picture stream's average frame rate
  std::vector<double> times;                   // each frame's time in seconds
  std::vector<bool> keyframes;                 // whether each frame is a keyframe
  std::vector<Picture> frames;
  bool hasSound = false;
  double soundStart = 0;       // the first decoded sample's time in seconds
  std::vector<int16_t> sound;  // 16-bit stereo from soundStart on
  int decodeErrors = 0;        // packets or files that did not decode (a cut-off end)
};

// The decoded sound from time 0 on, as a player plays it against the pictures: samples decoded at
// negative times (an encoder's priming that the container shifts before 0 but FFmpeg's demuxer
// hands out) left out, a late start filled with silence.
std::vector<int16_t> SoundFromZero(const Decoded& decoded);

// Decodes a movie file with libavformat and libavcodec, as far as it goes; false with a message
// when it does not open.
bool DecodeMovie(const std::string& path, Decoded* decoded, std::string* error);
// Reads a folder of frames: frames.txt, the PNG files it names and sound.wav when there is one.
bool ReadFrameFolder(const std::string& folder, Decoded* decoded, std::string* error);

// The peak signal-to-noise ratio of b against a over red, green and blue, in dB (1000 when they
// are the same).
double Psnr(const Picture& a, const Picture& b);

// Where `decoded` (stereo, sample 0 at the same time as sample 0 of `given`) holds `given`'s
// onset at sample `onset`: the shift in samples, within +-`search`, at which the two correlate
// best over the 200 ms from the onset.
int SoundShift(const std::vector<int16_t>& given, const std::vector<int16_t>& decoded, size_t onset,
               int search);
// The signal-to-noise ratio of one channel of `decoded` against `given` over frames
// [first, first + count), in dB.
double SoundSnr(const std::vector<int16_t>& given, const std::vector<int16_t>& decoded, int channel,
                size_t first, size_t count);

}  // namespace media_test
