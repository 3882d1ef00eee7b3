#include "runner/session/pulled_sound.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/session/clock.h"

namespace runner {
namespace {

constexpr int kFrameBytes = 4;  // 16-bit stereo, as the plug-in asks for
constexpr size_t kChunkFrames = 4096;
// What a sound output is handed ahead of real time at most; older frames are dropped.
constexpr size_t kOutputFrames = 24000;

using OpenFn = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);

struct TakenDevice {
  SDL_AudioDeviceID id = 0;
  SDL_AudioCallback mix = nullptr;  // the plug-in's mixer
  void* userdata = nullptr;
  int rate = 0;
  uint64_t openedAt = 0;  // the clock's time when the device opened, in frames
  uint64_t pulled = 0;    // frames produced since
  // Frames waiting for the sound output: a ring written under the device's lock by PullSound
  // and read under it by the device's callback.
  std::vector<uint8_t> output;
  size_t outputStart = 0;
  size_t outputFrames = 0;
};

bool taking = false;
TakenDevice taken;
std::vector<uint8_t>* recording = nullptr;
std::vector<uint8_t> chunk;

uint64_t FramesAt(uint64_t microseconds, int rate) {
  // Exact in integers: rate × seconds, rounded down.
  return microseconds / 1000000 * static_cast<uint64_t>(rate) +
         microseconds % 1000000 * static_cast<uint64_t>(rate) / 1000000;
}

// The device's callback: hands the sound output what the pulls produced, silence when they have
// produced nothing more.
void PlayPulled(void*, Uint8* stream, int len) {
  size_t frames = static_cast<size_t>(len) / kFrameBytes;
  size_t capacity = taken.output.size() / kFrameBytes;
  size_t n = std::min(frames, taken.outputFrames);
  for (size_t i = 0; i < n; ++i) {
    size_t at = (taken.outputStart + i) % capacity;
    std::memcpy(stream + i * kFrameBytes, taken.output.data() + at * kFrameBytes, kFrameBytes);
  }
  taken.outputStart = capacity != 0 ? (taken.outputStart + n) % capacity : 0;
  taken.outputFrames -= n;
  std::memset(stream + n * kFrameBytes, 0, static_cast<size_t>(len) - n * kFrameBytes);
}

void QueueOutput(const uint8_t* frames, size_t count) {
  size_t capacity = taken.output.size() / kFrameBytes;
  for (size_t i = 0; i < count; ++i) {
    if (taken.outputFrames == capacity) {  // full: the oldest frame goes
      taken.outputStart = (taken.outputStart + 1) % capacity;
      --taken.outputFrames;
    }
    size_t at = (taken.outputStart + taken.outputFrames) % capacity;
    std::memcpy(taken.output.data() + at * kFrameBytes, frames + i * kFrameBytes, kFrameBytes);
    ++taken.outputFrames;
  }
}

}  // namespace

void TakeAudioDevices(bool take) {
  taking = take;
}

void SetPulledSoundRecording(std::vector<uint8_t>* frames) {
  recording = frames;
}

void PullSound() {
  if (taken.id == 0 || taken.mix == nullptr) return;
  uint64_t due = FramesAt(ClockMicroseconds(), taken.rate);
  if (due <= taken.openedAt + taken.pulled) return;
  uint64_t wanted = due - taken.openedAt - taken.pulled;
  chunk.resize(kChunkFrames * kFrameBytes);
  SDL_LockAudioDevice(taken.id);
  while (wanted > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, kChunkFrames));
    if (SDL_GetAudioDeviceStatus(taken.id) == SDL_AUDIO_PLAYING)
      taken.mix(taken.userdata, chunk.data(), static_cast<int>(n * kFrameBytes));
    else
      std::memset(chunk.data(), 0, n * kFrameBytes);
    if (recording != nullptr)
      recording->insert(recording->end(), chunk.data(), chunk.data() + n * kFrameBytes);
    QueueOutput(chunk.data(), n);
    taken.pulled += n;
    wanted -= n;
  }
  SDL_UnlockAudioDevice(taken.id);
}

void ReleasePulledDevice() {
  taken = TakenDevice{};
}

}  // namespace runner

// The plug-in's opening of the audio device. While taking, SDL gets the host's callback and the
// plug-in's mixer is kept for PullSound; otherwise SDL's own function does everything.
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                                 const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowed_changes) {
  using namespace runner;
  static auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
  if (real == nullptr) return SDL_SetError("SDL_OpenAudioDevice not found"), 0;
  if (!taking || iscapture != 0 || desired == nullptr || desired->callback == nullptr ||
      taken.id != 0)
    return real(device, iscapture, desired, obtained, allowed_changes);
  SDL_AudioSpec spec = *desired;
  spec.callback = &PlayPulled;
  spec.userdata = nullptr;
  // The mixer sees the format it asked for; SDL converts for the output.
  SDL_AudioDeviceID id = real(device, iscapture, &spec, obtained, allowed_changes);
  if (id == 0) return 0;
  if (obtained != nullptr) {
    obtained->callback = desired->callback;
    obtained->userdata = desired->userdata;
  }
  taken.mix = desired->callback;
  taken.userdata = desired->userdata;
  taken.rate = obtained != nullptr && (allowed_changes & SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0
                   ? obtained->freq
                   : desired->freq;
  taken.openedAt = FramesAt(ClockMicroseconds(), taken.rate);
  taken.pulled = 0;
  taken.output.assign(kOutputFrames * kFrameBytes, 0);
  taken.outputStart = taken.outputFrames = 0;
  taken.id = id;
  return id;
}
