// Helpers for tests that run tarnwick-host on a script and look at what it left behind: the PNG
// of the last frame, the WAV of what the mixer played, and the lines the script printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace test {

// A PNG read back as 0xAARRGGBB words.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
};
bool LoadPicture(const std::string& path, Picture* picture);

// Runs the script file headless with a screenshot and reads the screenshot back; the script and
// the picture files are removed. Fails with the run's output when the run does not end with
// status 0 or leaves no picture. The run is kept in `run` when one is given.
::testing::AssertionResult RunForPicture(const std::string& script, Picture* picture,
                                         ProgramResult* run = nullptr);

// The largest difference of the red, green and blue bytes of two colours.
int ColourDistance(uint32_t a, uint32_t b);

// A WAV file as 16-bit frames, channels interleaved.
struct Sound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
  size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
};
bool LoadSound(const std::string& path, Sound* sound);

// The amplitude, as a fraction of full scale, of the sine at `frequency` in `count` frames of
// one channel from frame `first` on (Goertzel's algorithm over a Hann window).
double ToneLevel(const Sound& sound, int channel, size_t first, size_t count, double frequency);

// The first and last frame of the part where the root mean square of 10 ms blocks of all channels
// exceeds `threshold` (a fraction of full scale); false when no block does.
bool LoudPart(const Sound& sound, double threshold, size_t* first, size_t* last);

// A fresh path in the test's temporary directory.
std::string TempPath(const std::string& name);
// An example script's path in the source tree, and a test script's.
std::string ExamplePath(const std::string& name);
std::string ScriptPath(const std::string& name);

}  // namespace test
