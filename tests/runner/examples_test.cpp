// The examples run headless to the end through tarnwick-host and the loaded plug-in; their last
// frame holds what they drew and the audio example's recording holds its tones.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/capture_helpers.h"

namespace {

struct Expected {
  int x;
  int y;
  uint32_t colour;
  int tolerance = 0;
};

struct ExampleCase {
  const char* script;
  const char* arguments;
  int width;
  int height;
  std::vector<Expected> pixels;
};

std::ostream& operator<<(std::ostream& out, const ExampleCase& c) {
  return out << c.script << " " << c.arguments;
}

class ExampleRuns : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleRuns, EndWellAndTheirLastFrameHoldsWhatTheyDrew) {
  const ExampleCase& example = GetParam();
  std::string png = test::TempPath("frame.png");
  test::ProgramResult run =
      test::RunHost("--headless --screenshot " + png + " " + example.arguments + " " +
                    test::ExamplePath(example.script));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(": done"), std::string::npos) << run.output;

  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(png, &picture)) << png;
  std::remove(png.c_str());
  ASSERT_EQ(picture.width, example.width);
  ASSERT_EQ(picture.height, example.height);
  for (const Expected& e : example.pixels) {
    uint32_t seen = picture.At(e.x, e.y);
    EXPECT_LE(test::ColourDistance(seen, e.colour), e.tolerance)
        << "at (" << e.x << ", " << e.y << ") 0x" << std::hex << seen << " instead of 0x"
        << e.colour;
  }
}

// The showcase's tilted orb is drawn with opacity 128 + 127 cos(0.08 i), floored: 34 at frame
// 30, over the background 0x101828.
constexpr uint32_t Blend(uint32_t source, uint32_t destination, int alpha) {
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
    result |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
  }
  return result;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleRuns,
    ::testing::Values(
        ExampleCase{"drawing.lua",
                    "--frames 1",
                    320,
                    240,
                    {// background and the three rectangles
                     {5, 5, 0x202040},
                     {50, 40, 0xE04040},
                     {130, 40, 0x40C040},
                     {210, 40, 0x4060E0},
                     {79, 59, 0xE04040},
                     {80, 60, 0x202040},
                     // the dotted row
                     {20, 70, 0xFFFFFF},
                     {21, 70, 0x202040},
                     {238, 70, 0xFFFFFF},
                     // the fan's first and last line, the frame
                     {20, 150, 0xFFC828},
                     {80, 155, 0xFF2828},
                     {0, 0, 0xFFFFFF},
                     {319, 120, 0xFFFFFF},
                     {160, 239, 0xFFFFFF},
                     // the gradient bitmap, the upper half of the chequer, the tiles
                     {200, 100, 0x000080},
                     {210, 105, 0x502880},
                     {231, 131, 0xF8F880},
                     {250, 100, 0xFFFFFF},
                     {251, 100, 0x000000},
                     {250, 101, 0x000000},
                     {251, 101, 0xFFFFFF},
                     {250, 102, 0x202040},
                     {205, 185, 0xCC3333},
                     {217, 185, 0x3366CC},
                     {277, 197, 0xCC3333},
                     {286, 185, 0x202040}}},
        // After one frame the needle lies flat, red on the left; after 31 it has turned 90
        // degrees clockwise, red on top.
        ExampleCase{"showcase.lua",
                    "--frames 1",
                    480,
                    320,
                    {{228, 160, 0xE03030}, {252, 160, 0xF0F0F0}, {240, 140, 0x101828}}},
        ExampleCase{"showcase.lua",
                    "--frames 31",
                    480,
                    320,
                    {{240, 148, 0xE03030},
                     {240, 172, 0xF0F0F0},
                     {220, 157, 0x101828},
                     // stripes, floor, the orb from the image file and its stretched copy
                     {400, 4, 0x141E32},
                     {400, 10, 0x101828},
                     {300, 310, 0x283C64},
                     {36, 280, 0xFFCC00},
                     {90, 60, 0xFFCC00},
                     // the rotated copy, faded
                     {390, 60, Blend(0xFFCC00, 0x101828, 34), 4}}},
        ExampleCase{"audio.lua",
                    "",
                    320,
                    120,
                    {{5, 5, 0x181818},
                     {40, 60, 0x303030},
                     {100, 60, 0x303030},
                     {160, 60, 0x303030},
                     {220, 60, 0x303030}}},
        ExampleCase{"input.lua",
                    "--frames 5",
                    320,
                    240,
                    {{5, 5, 0x202020},
                     {15, 15, 0x606060},
                     {160, 120, 0x303048},
                     {20, 212, 0x40A0FF},
                     {21, 212, 0x303048}}},
        // The window tour: the grid, the frame; at its end a buffer of 200 x 150.
        ExampleCase{
            "window.lua",
            "--frames 20",
            320,
            240,
            {{10, 10, 0x183048}, {20, 100, 0x30506C}, {100, 238, 0xE0A030}, {319, 120, 0xE0A030}}},
        ExampleCase{
            "window.lua",
            "",
            200,
            150,
            {{10, 10, 0x183048}, {20, 75, 0x30506C}, {100, 148, 0xE0A030}, {0, 75, 0xE0A030}}}));

// What the audio example plays, side by side: the tones on both sides, the chime's two notes
// one on each side.
struct Tone {
  double frequency;
  double left;
  double right;
};

TEST(AudioExample, RecordingHoldsEveryToneAtItsLevel) {
  std::string wav = test::TempPath("audio.wav");
  test::ProgramResult run =
      test::RunHost("--headless --wav " + wav + " " + test::ExamplePath("audio.lua"));
  ASSERT_EQ(run.status, 0) << run.output;
  test::Sound sound;
  ASSERT_TRUE(test::LoadSound(wav, &sound)) << wav;
  std::remove(wav.c_str());
  ASSERT_EQ(sound.rate, 48000);
  ASSERT_EQ(sound.channels, 2);

  size_t first = 0, last = 0;
  ASSERT_TRUE(test::LoudPart(sound, 0.1, &first, &last));
  // The tones last two seconds; the middle half second of them is measured.
  ASSERT_GE(last - first, static_cast<size_t>(1.5 * sound.rate)) << first << " " << last;
  size_t from = first + sound.rate / 2 + sound.rate / 4;
  size_t count = static_cast<size_t>(sound.rate / 2);

  // Expected levels follow from each format's full scale, the volume and the zero-order hold of
  // the mixer at the source rate.
  const Tone tones[] = {{440, 0.200, 0.200},  {660, 0.198, 0.198}, {990, 0.197, 0.197},
                        {1250, 0.142, 0.142}, {524, 0.222, 0.0},   {784, 0.0, 0.222},
                        {1500, 0.0, 0.0},     {2000, 0.0, 0.0}};
  for (const Tone& tone : tones) {
    for (int channel = 0; channel < 2; ++channel) {
      double expected = channel == 0 ? tone.left : tone.right;
      double level = test::ToneLevel(sound, channel, from, count, tone.frequency);
      if (expected == 0.0)
        EXPECT_LT(level, 0.005) << tone.frequency << " Hz on channel " << channel;
      else
        EXPECT_NEAR(level, expected, expected * 0.08)
            << tone.frequency << " Hz on channel " << channel;
    }
  }
  int16_t peak = 0;
  for (int16_t sample : sound.samples) peak = std::max<int16_t>(peak, std::abs(sample));
  EXPECT_LT(peak, 32767) << "the mix clipped";
}

// The game plays itself headless: its score bar shows the score and the lives as text, the
// playfield its brushes, and the recording holds the music streamed from its file.
TEST(GameExample, RunsHeadlessToItsEndWithTextOnScreenAndMusicInTheRecording) {
  std::string png = test::TempPath("game.png");
  std::string wav = test::TempPath("game.wav");
  test::ProgramResult run = test::RunHost("--headless --frames 240 --screenshot " + png +
                                          " --wav " + wav + " " + test::ExamplePath("game.lua"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("game: done"), std::string::npos) << run.output;

  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(png, &picture)) << png;
  std::remove(png.c_str());
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 400);
  // Pixels near a colour within a box: glyphs and brushes, whatever their exact shapes.
  auto count = [&](int left, int top, int right, int bottom, uint32_t colour) {
    int found = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        found += test::ColourDistance(picture.At(x, y), colour) <= 8;
    return found;
  };
  EXPECT_GT(count(0, 0, 160, 28, 0xFFE070), 40) << "no score text";
  EXPECT_GT(count(540, 0, 640, 28, 0xFF5060), 40) << "no lives";
  EXPECT_EQ(count(0, 0, 640, 3, 0x182038), 640 * 3) << "the score bar";
  EXPECT_GT(count(0, 28, 640, 400, 0xD02828), 20) << "no mines";

  test::Sound sound;
  ASSERT_TRUE(test::LoadSound(wav, &sound)) << wav;
  std::remove(wav.c_str());
  size_t first = 0, last = 0;
  ASSERT_TRUE(test::LoudPart(sound, 0.02, &first, &last)) << "silent";
  EXPECT_GT(last - first, static_cast<size_t>(sound.rate)) << "the music stopped early";
}

}  // namespace
