// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Tones: a wave of one frequency in one of the six sample formats, faded in and out.
#pragma once

#include "runner/media/sound.h"

namespace runner {

enum class Wave { kSine, kSquare, kTriangle, kSaw };

struct ToneSpec {
  double frequency = 440;  // Hz
  double seconds = 1;
  double rate = kMixRate;  // frames per second
  double amplitude = 0.5;  // of full scale
  double fade = 0.005;     // seconds faded in at the start and out at the end
  Wave wave = Wave::kSine;
  const SampleFormat* format = nullptr;  // null: s16_mono
};

// The longest tone and the highest rate a tone is made at.
constexpr double kMaxToneSeconds = 600.0;
constexpr double kMaxToneRate = 192000.0;

// Makes the tone's frames (the spec within the limits above). Throws std::bad_alloc when its
// memory cannot be had.
SoundData MakeTone(const ToneSpec& spec);

}  // namespace runner
