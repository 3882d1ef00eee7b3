/*
 * Runs the host program on a script and turns what it leaves behind, a PNG or a sound file, into
 * plain arrays that tests can measure. RunForPicture takes a fresh name from TempPath, has the
 * host write its screenshot there and decodes it through LoadPicture. ToneLevel and LoudPart work
 * on the interleaved 16-bit samples that LoadSound fills in. The loaders report failure by
 * returning false, so callers check that before using the result.
 */
#include "tests/support/capture_helpers.h"

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace test {

bool LoadPicture(const std::string& path, Picture* picture) {
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (loaded == nullptr) return false;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (argb == nullptr) return false;
  picture->width = argb->w;
  picture->height = argb->h;
  picture->pixels.resize(static_cast<size_t>(argb->w) * argb->h);
  for (int y = 0; y < argb->h; ++y) {
    // Rows are copied one by one because pitch, the bytes from one row to the next, can exceed
    // four times the width; the copy drops that padding.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                        static_cast<size_t>(y) * argb->pitch);
    std::copy(row, row + argb->w, picture->pixels.begin() + static_cast<size_t>(y) * argb->w);
  }
  SDL_FreeSurface(argb);
  return true;
}

::testing::AssertionResult RunForPicture(const std::string& script, Picture* picture,
                                         ProgramResult* run) {
  std::string png = TempPath("screenshot.png");
  ProgramResult result = RunHost("--headless --screenshot " + png + " " + script);
  // The script is deleted whatever the outcome, so a caller must write it anew for each run.
  std::remove(script.c_str());
  bool loaded = result.status == 0 && LoadPicture(png, picture);
  std::remove(png.c_str());
  if (run != nullptr) *run = result;
  if (result.status != 0)
    return ::testing::AssertionFailure() << "status " << result.status << "\n" << result.output;
  if (!loaded) return ::testing::AssertionFailure() << "no picture\n" << result.output;
  return ::testing::AssertionSuccess();
}

// The largest difference in any one of blue, green and red; alpha is ignored. 0x102030 against
// 0x152130 gives 5, not 6.
int ColourDistance(uint32_t a, uint32_t b) {
  int distance = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    distance = std::max(distance, std::abs(d));
  }
  return distance;
}

bool LoadSound(const std::string& path, Sound* sound) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return false;
  sound->rate = info.samplerate;
  sound->channels = info.channels;
  sound->samples.resize(static_cast<size_t>(info.frames) * info.channels);
  sf_count_t read = sf_readf_short(file, sound->samples.data(), info.frames);
  sf_close(file);
  return read == info.frames;
}

// Goertzel's recurrence over a Hann window, which needs a count of at least 2. Dividing by the
// summed weights makes a sine of amplitude 0.5 at this frequency read about 0.5, whatever the
// count.
double ToneLevel(const Sound& sound, int channel, size_t first, size_t count, double frequency) {
  double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sound.rate);
  double s1 = 0, s2 = 0, weights = 0;
  for (size_t i = 0; i < count; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                    static_cast<double>(count - 1));
    double x = sound.samples.at((first + i) * sound.channels + channel) / 32768.0;
    double s0 = w * x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
    weights += w;
  }
  double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / weights;
}

// Compares the RMS of 10 ms blocks, all channels pooled, with the threshold; at 44100 Hz a block
// is 441 frames. Quiet gaps between loud blocks stay inside the range, a partial block at the end
// is not examined, and the outputs are untouched when nothing is loud.
bool LoudPart(const Sound& sound, double threshold, size_t* first, size_t* last) {
  size_t block = static_cast<size_t>(sound.rate / 100);
  bool found = false;
  for (size_t start = 0; start + block <= sound.Frames(); start += block) {
    double sum = 0;
    for (size_t i = start * sound.channels; i < (start + block) * sound.channels; ++i)
      sum += (sound.samples[i] / 32768.0) * (sound.samples[i] / 32768.0);
    if (std::sqrt(sum / static_cast<double>(block * sound.channels)) <= threshold) continue;
    if (!found) *first = start;
    *last = start + block - 1;
    found = true;
  }
  return found;
}

// Short paths: the script language shortens long file names in its messages.
std::string TempPath(const std::string& name) {
  // The counter separates names within a process, the process id those of tests running at once.
  static int serial = 0;
  return ::testing::TempDir() + "tw-" + std::to_string(getpid()) + "-" + std::to_string(++serial) +
         "-" + name;
}

std::string ExamplePath(const std::string& name) {
  return std::string(TARNWICK_SOURCE_DIR) + "/examples/" + name;
}

std::string ScriptPath(const std::string& name) {
  return std::string(TARNWICK_SOURCE_DIR) + "/tests/runner/scripts/" + name;
}

}  // namespace test
