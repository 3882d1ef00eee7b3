// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Sounds in the six sample formats of the plug-in's audio channels, and WAV files of the mixer's
// output (16-bit stereo at 48000 frames per second).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace runner {

// One of the six sample formats, by the host's code (0 to 5).
struct SampleFormat {
  const char* name;
  uint32_t code;
  SDL_AudioFormat sdl;
  int channels;
  int bytesPerFrame;
};

// The names of the formats, by their codes.
constexpr const char* kSampleFormatNames[] = {"u8_mono",   "u8_stereo", "s8_mono",
                                              "s8_stereo", "s16_mono",  "s16_stereo"};

// The format called `name`, or null.
const SampleFormat* FormatNamed(const char* name);
const SampleFormat& FormatOf(uint32_t code);

// A sound in one of the six sample formats: its frames in memory, or, for a streamed sound, the
// name of the file that each playback reads them from.
struct SoundData {
  uint32_t format = 0;  // the host's sample format code, 0 to 5
  int32_t rate = 0;     // frames per second
  int bytesPerFrame = 0;
  size_t frames = 0;  // for a streamed sound, as the file's header gives it
  std::vector<uint8_t> bytes;
  bool streamed = false;
  std::string path;  // the file of a streamed sound
};

// The mixer's output: signed 16-bit stereo frames at 48000 frames per second.
constexpr int kMixRate = 48000;
constexpr int kMixChannels = 2;
constexpr int kMixFrameBytes = 4;

// Writes mixer frames (bytes in the machine's order) as a 16-bit PCM WAV file; false with
// "<path>: <reason>".
bool WriteWav(const std::vector<uint8_t>& frames, const std::string& path, std::string* error);

}  // namespace runner
