// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace runner {
namespace {

// Synthesises a tone in memory, one frame at a time. MakeTone sizes the buffer from the duration
// and rate, then for each frame multiplies the amplitude, a fade gain and a wave value from -1 to
// 1, and Encode writes the product to every channel in the sample format. Phase is counted in
// cycles, so only its fractional part matters.
double WaveAt(Wave wave, double phase) {
  double cycle = phase - std::floor(phase);
  switch (wave) {
    case Wave::kSquare:
      return cycle < 0.5 ? 1.0 : -1.0;
    case Wave::kTriangle:
      return cycle < 0.5 ? 4 * cycle - 1 : 3 - 4 * cycle;
    case Wave::kSaw:
      return 2 * cycle - 1;
    case Wave::kSine:
      break;
  }
  return std::sin(2 * std::numbers::pi * cycle);
}

void Encode(const SampleFormat& format, double value, uint8_t* frame) {
  value = std::clamp(value, -1.0, 1.0);
  for (int channel = 0; channel < format.channels; ++channel) {
    if (format.sdl == AUDIO_U8) {
      // Unsigned 8-bit samples rest at 128, so full scale spans 1 to 255 and silence is 128, not
      // 0.
      frame[channel] = static_cast<uint8_t>(128 + std::lround(value * 127));
    } else if (format.sdl == AUDIO_S8) {
      frame[channel] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(value * 127)));
    } else {
      auto sample = static_cast<int16_t>(std::lround(value * 32767));
      std::memcpy(frame + channel * 2, &sample, 2);
    }
  }
}

}  // namespace

SoundData MakeTone(const ToneSpec& spec) {
  const SampleFormat& format = spec.format != nullptr ? *spec.format : *FormatNamed("s16_mono");
  SoundData sound;
  sound.format = format.code;
  sound.rate = static_cast<int32_t>(spec.rate);
  sound.bytesPerFrame = format.bytesPerFrame;
  sound.frames = static_cast<size_t>(std::lround(spec.seconds * sound.rate));
  sound.bytes.resize(sound.frames * static_cast<size_t>(format.bytesPerFrame));
  size_t fadeFrames = static_cast<size_t>(std::max(0.0, spec.fade) * sound.rate);
  for (size_t i = 0; i < sound.frames; ++i) {
    double gain = 1.0;
    // Without a fade the divisions below would be by zero. With 240 fade frames, frame 120 has
    // gain 0.5 and the first and last frames 0; a tone shorter than both fades together peaks
    // below 1.
    if (fadeFrames > 0) {
      gain = std::min(gain, static_cast<double>(i) / static_cast<double>(fadeFrames));
      gain = std::min(gain,
                      static_cast<double>(sound.frames - 1 - i) / static_cast<double>(fadeFrames));
    }
    double value = spec.amplitude * gain *
                   WaveAt(spec.wave, spec.frequency * static_cast<double>(i) / spec.rate);
    Encode(format, value, &sound.bytes[i * static_cast<size_t>(format.bytesPerFrame)]);
  }
  return sound;
}

}  // namespace runner
