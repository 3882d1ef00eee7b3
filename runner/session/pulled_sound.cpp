// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/pulled_sound.h"

#include <algorithm>
#include <cstring>

#include "runner/media/sound.h"

namespace runner {
namespace {

constexpr int kFrameBytes = kMixFrameBytes;
constexpr size_t kChunkFrames = 4096;
// What a sound output is handed ahead of real time at most; older frames are dropped.
constexpr size_t kOutputFrames = 24000;

uint64_t FramesAt(uint64_t microseconds, int rate) {
  // Exact in integers: rate × seconds, rounded down.
  return microseconds / 1000000 * static_cast<uint64_t>(rate) +
         microseconds % 1000000 * static_cast<uint64_t>(rate) / 1000000;
}

}  // namespace

// The device's callback: hands the sound output what the pulls produced, silence when they have
// produced nothing more.
void PulledSound::PlayPulled(void* self, Uint8* stream, int length) {
  auto& sound = *static_cast<PulledSound*>(self);
  size_t frames = static_cast<size_t>(length) / kFrameBytes;
  size_t capacity = sound.output_.size() / kFrameBytes;
  size_t n = std::min(frames, sound.outputFrames_);
  for (size_t i = 0; i < n; ++i) {
    size_t at = (sound.outputStart_ + i) % capacity;
    std::memcpy(stream + i * kFrameBytes, sound.output_.data() + at * kFrameBytes, kFrameBytes);
  }
  sound.outputStart_ = capacity != 0 ? (sound.outputStart_ + n) % capacity : 0;
  sound.outputFrames_ -= n;
  std::memset(stream + n * kFrameBytes, 0, static_cast<size_t>(length) - n * kFrameBytes);
}

void PulledSound::QueueOutput(const uint8_t* frames, size_t count) {
  size_t capacity = output_.size() / kFrameBytes;
  for (size_t i = 0; i < count; ++i) {
    if (outputFrames_ == capacity) {  // full: the oldest frame goes
      outputStart_ = (outputStart_ + 1) % capacity;
      --outputFrames_;
    }
    size_t at = (outputStart_ + outputFrames_) % capacity;
    std::memcpy(output_.data() + at * kFrameBytes, frames + i * kFrameBytes, kFrameBytes);
    ++outputFrames_;
  }
}

void PulledSound::Pull(uint64_t now) {
  if (id_ == 0 || mix_ == nullptr) return;
  uint64_t due = FramesAt(now, rate_);
  if (due <= openedAt_ + pulled_) return;
  uint64_t wanted = due - openedAt_ - pulled_;
  chunk_.resize(kChunkFrames * kFrameBytes);
  SDL_LockAudioDevice(id_);
  while (wanted > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, kChunkFrames));
    if (SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_PLAYING)
      mix_(userdata_, chunk_.data(), static_cast<int>(n * kFrameBytes));
    else
      std::memset(chunk_.data(), 0, n * kFrameBytes);
    if (sink_) sink_(chunk_.data(), n, openedAt_ + pulled_);
    QueueOutput(chunk_.data(), n);
    pulled_ += n;
    wanted -= n;
  }
  SDL_UnlockAudioDevice(id_);
}

void PulledSound::Release() {
  id_ = 0;
  mix_ = nullptr;
  userdata_ = nullptr;
  output_.clear();
  outputStart_ = outputFrames_ = 0;
}

SDL_AudioDeviceID PulledSound::Open(const char* device, int capture, const SDL_AudioSpec* desired,
                                    SDL_AudioSpec* obtained, int allowedChanges,
                                    OpenAudioDeviceFn real, uint64_t now) {
  if (capture != 0 || desired == nullptr || desired->callback == nullptr || id_ != 0)
    return real(device, capture, desired, obtained, allowedChanges);
  SDL_AudioSpec spec = *desired;
  spec.callback = &PlayPulled;
  spec.userdata = this;
  // The mixer sees the format it asked for; SDL converts for the output.
  SDL_AudioDeviceID id = real(device, capture, &spec, obtained, allowedChanges);
  if (id == 0) return 0;
  if (obtained != nullptr) {
    obtained->callback = desired->callback;
    obtained->userdata = desired->userdata;
  }
  mix_ = desired->callback;
  userdata_ = desired->userdata;
  rate_ = obtained != nullptr && (allowedChanges & SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0
              ? obtained->freq
              : desired->freq;
  openedAt_ = FramesAt(now, rate_);
  pulled_ = 0;
  output_.assign(kOutputFrames * kFrameBytes, 0);
  outputStart_ = outputFrames_ = 0;
  id_ = id;
  return id;
}

}  // namespace runner
