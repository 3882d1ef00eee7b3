// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/playback.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runner/model/errors.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"
#include "runner/sys/messages.h"

namespace runner {
namespace {

// A channel whose feed ran out has played its last block well within this time.
constexpr uint64_t kDrainMicroseconds = 250000;

// The host's feed for every channel the runner plays: the sound's next frames into the staging
// buffer, from the start again when it loops. Fewer frames than wanted end the sound.
int32_t FeedPlayback(SDL_AudioDeviceID, AudioChannel*, void* staging, int32_t frames,
                     void* userData) {
  auto* playback = static_cast<Playback*>(userData);
  if (frames <= 0) return 0;
  auto* out = static_cast<uint8_t*>(staging);
  const size_t wanted = static_cast<size_t>(frames);
  size_t written = 0;
  if (playback->stream != nullptr) {
    written = playback->stream->Take(out, wanted);
  } else {
    const SoundData& sound = *playback->sound;
    const auto frameBytes = static_cast<size_t>(sound.bytesPerFrame);
    while (written < wanted) {
      if (playback->position >= sound.frames) {
        if (!playback->loop || sound.frames == 0) break;
        playback->position = 0;
      }
      size_t n = std::min(wanted - written, sound.frames - playback->position);
      std::memcpy(out + written * frameBytes, sound.bytes.data() + playback->position * frameBytes,
                  n * frameBytes);
      written += n;
      playback->position += n;
    }
  }
  if (written < wanted && !playback->ended.load()) {
    playback->endedAt.store(playback->run->loop.clock.Microseconds());
    playback->ended.store(true);
  }
  return static_cast<int32_t>(written);
}

// Frees the channel, then the playback: a streamed sound's decoding thread is stopped and joined
// once the feed can no longer run.
void FreePlayback(Run& run, Playback* playback) {
  run.plugin.entries.FreeAudioChannel(run.sound.audioDevice, playback->channel);
  std::erase_if(run.sound.playbacks, [playback](const auto& p) { return p.get() == playback; });
}

// Channels whose sound ended and has been played out are given back, so that the eight channels
// serve any number of sounds one after the other.
void ReclaimEndedChannels(Run& run) {
  uint64_t now = run.loop.clock.Microseconds();
  std::vector<Playback*> done;
  for (const auto& playback : run.sound.playbacks)
    if (playback->ended.load() && now - playback->endedAt.load() >= kDrainMicroseconds)
      done.push_back(playback.get());
  for (Playback* playback : done) FreePlayback(run, playback);
}

// Restarts SDL's audio with the driver `name` (null: SDL's own choice).
void RestartAudio(const char* name) {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (name != nullptr)
    setenv("SDL_AUDIODRIVER", name, 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  SDL_InitSubSystem(SDL_INIT_AUDIO);
}

// Opens the device through the plug-in. With real windows and no capture the sound output is
// looked for now, on the first opening: SDL picks it; when none answers, the dummy driver plays
// the mix at the pace of real time instead, unheard, and the run goes on. A sound library that
// finds no sound card says so in many lines of its own, and the runner says it in one.
SDL_AudioDeviceID OpenDevice(Run& run) {
  auto openAudio = ENTRY(run, OpenAudio);
  // On the stepped clock the host pulls the mixer itself and keeps what it pulled.
  bool capture = !run.options.wavPath.empty() && !run.loop.clock.Stepped();
  if (capture && !run.sound.soundCapture.Start())
    ThrowScriptError("cannot record the sound (%s)", std::strerror(errno));
  if (!run.sound.soundOutputDeferred) return openAudio();
  run.sound.soundOutputDeferred = false;
  SDL_AudioDeviceID device = Quietly([&] {
    RestartAudio(nullptr);
    return openAudio();
  });
  if (device != 0) return device;
  Report("no sound output answers; the sound is not heard");
  RestartAudio("dummy");
  return openAudio();
}

}  // namespace

void OpenAudioDevice(Run& run) {
  EnsureRequired(run);
  if (run.sound.audioDevice != 0) return;
  run.sound.audioDevice = OpenDevice(run);
  if (run.sound.audioDevice == 0) {
    run.sound.soundCapture.Finish();
    ThrowScriptError("cannot open the audio device (%s)", SDL_GetError());
  }
}

void CloseAudioDevice(Run& run) {
  if (run.sound.audioDevice == 0) return;
  run.sound.pulledSound.Pull(run.loop.clock.Microseconds());
  while (!run.sound.playbacks.empty()) FreePlayback(run, run.sound.playbacks.back().get());
  run.plugin.entries.CloseAudio(run.sound.audioDevice);
  run.sound.pulledSound.Release();
  run.sound.audioDevice = 0;
  run.sound.soundCapture.Finish();
}

uint64_t Play(Run& run, std::shared_ptr<const SoundData> sound, int32_t volume, double rate,
              bool loop) {
  if (run.sound.audioDevice == 0) ThrowScriptError("open the audio device first (open_audio)");
  ReclaimEndedChannels(run);
  auto allocChannel = ENTRY(run, AllocAudioChannel);
  auto playback = std::make_unique<Playback>();
  playback->run = &run;
  playback->id = run.sound.nextPlaybackId++;
  playback->sound = std::move(sound);
  playback->loop = loop;
  // Each playback of a streamed sound reads the file on its own.
  if (playback->sound->streamed) {
    std::string error;
    playback->stream = SoundStream::Open(*playback->sound, loop, run.loop.clock.Stepped(), &error);
    if (playback->stream == nullptr) throw ScriptError(error);
  }
  playback->channel =
      allocChannel(run.sound.audioDevice, playback->sound->format, static_cast<int32_t>(rate),
                   volume, &FeedPlayback, nullptr, playback.get());
  if (playback->channel == nullptr) ThrowScriptError("no free channel (eight sounds play at most)");
  uint64_t id = playback->id;
  run.sound.playbacks.push_back(std::move(playback));
  return id;
}

Playback* FindPlayback(Run& run, uint64_t id) {
  for (const auto& playback : run.sound.playbacks)
    if (playback->id == id) return playback.get();
  return nullptr;
}

void SetPlaybackVolume(Run& run, Playback* playback, int32_t volume) {
  const TagItem tags[] = {{kChannelTagVolume, static_cast<uintptr_t>(volume)}, {0, 0}};
  ENTRY(run, SetChannelAttributes)(run.sound.audioDevice, playback->channel, tags);
}

void StopPlayback(Run& run, Playback* playback) {
  FreePlayback(run, playback);
}

}  // namespace runner
