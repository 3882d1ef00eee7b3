// The media layer on its own: streamed sounds' rings, the maths of turned and scaled drawing, the
// font cache and tones.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/media/sound_reader.h"
#include "runner/media/sound_stream.h"
#include "runner/media/text.h"
#include "runner/media/tone.h"
#include "runner/media/transform.h"

namespace {

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/tarnwick-units-" + name;
}

// A mono 16-bit WAV whose sample i is i mod 30000.
std::string WriteRamp(const std::string& name, size_t frames) {
  std::string path = TempPath(name);
  SF_INFO info = {};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<short> samples(frames);
  for (size_t i = 0; i < frames; ++i) samples[i] = static_cast<short>(i % 30000);
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
  return path;
}

std::vector<int16_t> Take(runner::SoundStream& stream, size_t frames, size_t chunk, size_t* taken) {
  std::vector<int16_t> out(frames);
  *taken = 0;
  while (*taken < frames) {
    size_t want = std::min(chunk, frames - *taken);
    size_t got = stream.Take(reinterpret_cast<uint8_t*>(out.data() + *taken), want);
    *taken += got;
    if (got < want) break;
  }
  out.resize(*taken);
  return out;
}

// Through a ring smaller than the file and in uneven pieces, every frame comes once and in order,
// and the end of the file gives fewer frames than asked for.
TEST(SoundStreamRing, DeliversTheFileFrameForFrameAndEnds) {
  constexpr size_t kFrames = 200000;  // about three rings
  std::string path = WriteRamp("ramp.wav", kFrames);
  runner::SoundData sound;
  std::string error;
  ASSERT_TRUE(runner::DescribeStreamedSound(path, nullptr, &sound, &error)) << error;
  auto stream = runner::SoundStream::Open(sound, false, true, &error);
  ASSERT_NE(stream, nullptr) << error;
  size_t taken = 0;
  std::vector<int16_t> got = Take(*stream, kFrames + 5000, 2047, &taken);
  ASSERT_EQ(taken, kFrames);
  for (size_t i = 0; i < kFrames; ++i) ASSERT_EQ(got[i], static_cast<int16_t>(i % 30000)) << i;
  stream.reset();
  std::remove(path.c_str());
}

TEST(SoundStreamRing, ALoopStartsAgainWithoutAGap) {
  constexpr size_t kFrames = 5000;
  std::string path = WriteRamp("loop.wav", kFrames);
  runner::SoundData sound;
  std::string error;
  ASSERT_TRUE(runner::DescribeStreamedSound(path, nullptr, &sound, &error)) << error;
  auto stream = runner::SoundStream::Open(sound, true, true, &error);
  ASSERT_NE(stream, nullptr) << error;
  size_t taken = 0;
  std::vector<int16_t> got = Take(*stream, 3 * kFrames + 17, 1000, &taken);
  ASSERT_EQ(taken, 3 * kFrames + 17);
  for (size_t i = 0; i < taken; ++i) ASSERT_EQ(got[i], static_cast<int16_t>(i % kFrames)) << i;
  stream.reset();
  std::remove(path.c_str());
}

TEST(Transform, TurnsAndScalesAsThePlugInReadsThem) {
  Matrix2x2 scale = runner::TurnMatrix(0, 2, 3);
  EXPECT_EQ(scale.a, 2);
  EXPECT_EQ(scale.b, 0);
  EXPECT_EQ(scale.c, 0);
  EXPECT_EQ(scale.d, 3);
  // A whole turn is the scaling matrix exactly; a quarter turn clockwise keeps its turning terms.
  Matrix2x2 whole = runner::TurnMatrix(360, 1, 1);
  EXPECT_EQ(whole.b, 0);
  EXPECT_EQ(whole.c, 0);
  Matrix2x2 quarter = runner::TurnMatrix(90, 1, 1);
  EXPECT_EQ(quarter.a, 0);
  EXPECT_DOUBLE_EQ(quarter.b, 1);
  EXPECT_DOUBLE_EQ(quarter.c, -1);
  double width = 0, height = 0;
  runner::TransformedBox(quarter, 10, 20, &width, &height);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 10);
  runner::TransformedBox(runner::TurnMatrix(45, 1, 1), 10, 10, &width, &height);
  EXPECT_EQ(width, 14);  // 10 × √2, to the nearest pixel as the plug-in rounds
}

TEST(Transform, PlacesThePivotWhereItIsAskedFor) {
  // Scaled only: the pixel (ox, oy) of the brush lands on (x, y).
  int32_t left = 0, top = 0;
  runner::PlaceAtPivot(runner::TurnMatrix(0, 2, 2), 8, 8, 100, 50, 4, 2, &left, &top);
  EXPECT_EQ(left, 92);
  EXPECT_EQ(top, 46);
  // Turned about its middle, the brush's box is centred on (x, y).
  runner::PlaceAtPivot(runner::TurnMatrix(90, 1, 1), 10, 20, 100, 100, 5, 10, &left, &top);
  EXPECT_EQ(left, 90);
  EXPECT_EQ(top, 95);
}

TEST(Transform, CoordinatesSaturateAtTheRangeAndNaNIsZero) {
  EXPECT_EQ(runner::ToCoordinate(1e300), runner::kMaxCoordinate);
  EXPECT_EQ(runner::ToCoordinate(-INFINITY), -runner::kMaxCoordinate);
  EXPECT_EQ(runner::ToCoordinate(NAN), 0);
  EXPECT_EQ(runner::ToCoordinate(-2.9), -2);
  EXPECT_EQ(runner::Nearest(2.5), 3);
  EXPECT_EQ(runner::Nearest(-2.5), -2);
}

// Setting text in more sizes than the cache holds keeps it at its bound, and every size still
// sets.
TEST(FontCache, KeepsAFewDozenFontsOpen) {
  runner::FontCache fonts;
  for (int size = 1; size <= 80; ++size) {
    runner::TextStyle style;
    style.size = size;
    int width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(runner::MeasureText(fonts, "Ag", style, &width, &height, &error)) << error;
    EXPECT_GT(height, 0);
    EXPECT_LE(fonts.OpenFonts(), runner::FontCache::kMaxOpenFonts);
  }
  EXPECT_EQ(fonts.OpenFonts(), runner::FontCache::kMaxOpenFonts);
}

TEST(FontCache, AMissingFontNamesItsFileAndNotTheDefaultFontsPackage) {
  runner::FontCache fonts;
  runner::TextStyle style;
  style.font = "/nonexistent/font.ttf";
  int width = 0, height = 0;
  std::string error;
  EXPECT_FALSE(runner::MeasureText(fonts, "x", style, &width, &height, &error));
  EXPECT_EQ(error.rfind("/nonexistent/font.ttf: ", 0), 0u) << error;
  EXPECT_EQ(error.find("fonts-dejavu-core"), std::string::npos) << error;
}

TEST(Tone, HasItsLengthRateAndFades) {
  runner::ToneSpec spec;
  spec.seconds = 0.5;
  spec.rate = 8000;
  spec.wave = runner::Wave::kSquare;
  spec.amplitude = 1.0;
  spec.fade = 0.01;
  runner::SoundData tone = runner::MakeTone(spec);
  ASSERT_EQ(tone.frames, 4000u);
  ASSERT_EQ(tone.bytes.size(), 8000u);
  auto sample = [&](size_t i) {
    int16_t value;
    std::memcpy(&value, &tone.bytes[i * 2], 2);
    return value;
  };
  EXPECT_EQ(sample(0), 0);                // faded in from nothing
  EXPECT_EQ(sample(1000), 32767);         // full scale in the middle of a high half-cycle
  EXPECT_EQ(sample(tone.frames - 1), 0);  // faded out
}

}  // namespace
