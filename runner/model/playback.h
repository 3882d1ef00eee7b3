// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Sound for scripts: the audio device, and sounds played on the plug-in's channels, each fed by
// the host from memory or from a stream of its file.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "runner/media/sound.h"
#include "runner/media/sound_stream.h"

struct AudioChannel;

namespace runner {

struct Run;

// One sound playing on one channel. The feed reads it on SDL's audio thread while the device
// lock is held; the runner changes it only before the channel exists and after it is freed.
struct Playback {
  const Run* run = nullptr;  // whose clock marks the end
  uint64_t id = 0;
  AudioChannel* channel = nullptr;
  std::shared_ptr<const SoundData> sound;
  std::unique_ptr<SoundStream> stream;  // a streamed sound's own reading of its file
  size_t position = 0;                  // next frame to feed from memory
  bool loop = false;
  std::atomic<bool> ended{false};
  std::atomic<uint64_t> endedAt{0};  // the clock's microseconds when the feed ran out
};

// Opens the audio device through the plug-in (requiring it first); nothing when it is open.
// Throws when it cannot be opened.
void OpenAudioDevice(Run& run);
// Frees every channel and closes the device; the sound captured so far is kept.
void CloseAudioDevice(Run& run);
// Plays the sound on a free channel at `volume` (0 to 64) and `rate` frames a second; returns
// the playback's id. Throws when no channel is free or a stream cannot be read.
uint64_t Play(Run& run, std::shared_ptr<const SoundData> sound, int32_t volume, double rate,
              bool loop);
// The playback of an id, or null when it was stopped or reclaimed.
Playback* FindPlayback(Run& run, uint64_t id);
void SetPlaybackVolume(Run& run, Playback* playback, int32_t volume);
void StopPlayback(Run& run, Playback* playback);

}  // namespace runner
