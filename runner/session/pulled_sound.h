// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// Sound on the stepped clock. The host takes the audio device the plug-in opens: SDL gets a
// callback of the host's, and the host calls the plug-in's mixer itself, with the device's lock
// held as SDL would, for exactly the frames the stepped clock has reached at each pass. What a
// pass starts is then heard from the same sample in every run. The frames go to the sink (the
// --wav capture) and, with a sound output, to the device, which plays them as they come.
//
// The plug-in's call to SDL_OpenAudioDevice reaches Open through the program's interposer
// (runner/sys/sdl_interpose.h); with the real clock nothing is taken.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "runner/sys/sdl_interpose.h"

namespace runner {

class PulledSound {
 public:
  // Every pulled frame goes to the sink too (16-bit stereo, `count` frames, the first of them
  // frame `at` of the clock).
  using Sink = std::function<void(const uint8_t* frames, size_t count, uint64_t at)>;
  void SetSink(Sink sink) { sink_ = std::move(sink); }

  // The interposed SDL_OpenAudioDevice: takes the first playback device opened with a callback,
  // which the mixer is then pulled through; anything else goes to SDL as it is. `now` is the
  // clock's time in microseconds.
  SDL_AudioDeviceID Open(const char* device, int capture, const SDL_AudioSpec* desired,
                         SDL_AudioSpec* obtained, int allowedChanges, OpenAudioDeviceFn real,
                         uint64_t now);
  // Calls the mixer until the device has produced every frame up to `now` (microseconds).
  void Pull(uint64_t now);
  // Forgets the device once the plug-in has closed it.
  void Release();

 private:
  static void PlayPulled(void* self, Uint8* stream, int length);
  void QueueOutput(const uint8_t* frames, size_t count);

  SDL_AudioDeviceID id_ = 0;
  SDL_AudioCallback mix_ = nullptr;  // the plug-in's mixer
  void* userdata_ = nullptr;
  int rate_ = 0;
  uint64_t openedAt_ = 0;  // the clock's time when the device opened, in frames
  uint64_t pulled_ = 0;    // frames produced since
  // Frames waiting for the sound output: a ring written under the device's lock by Pull and
  // read under it by the device's callback.
  std::vector<uint8_t> output_;
  size_t outputStart_ = 0;
  size_t outputFrames_ = 0;
  std::vector<uint8_t> chunk_;
  Sink sink_;
};

}  // namespace runner
