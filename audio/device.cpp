// The audio device and the channel table as the host's thread sees them. Every change to a channel
// record happens with the device locked, so the mixer on SDL's audio thread sees it whole or not at
// all.
#include <SDL.h>

#include <cstring>

#include "audio/audio_channel.h"
#include "plugin/entry_points.h"
#include "plugin/interface.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"

AudioChannel channelTable[kChannelCount];
int32_t blockFrames = 0;

namespace {

// Host volume 64 is unity; the mixer works with it times 1024. Volumes whose product leaves the
// 32-bit range are held at its ends instead of wrapping into a gain of the other sign.
int32_t ScaleVolume(int32_t volume) {
  int64_t scaled = static_cast<int64_t>(volume) * 1024;
  if (scaled > INT32_MAX) return INT32_MAX;
  if (scaled < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

// Channel handles come back from the host unchecked; only the table's own records are acted on.
bool IsChannel(const AudioChannel* channel) {
  for (const AudioChannel& slot : channelTable) {
    if (&slot == channel) return true;
  }
  return false;
}

}  // namespace

SDL_AudioDeviceID OpenAudio() {
  SDL_AudioSpec desired;
  std::memset(&desired, 0, sizeof desired);
  desired.freq = kOutputFrequency;
  desired.format = AUDIO_S16SYS;
  desired.channels = 2;
  desired.samples = kRequestedBlockFrames;
  desired.callback = MixerCallback;
  desired.userdata = nullptr;

  SDL_AudioSpec granted;
  std::memset(&granted, 0, sizeof granted);
  // No change allowed: SDL converts for the hardware, the mixer always sees this format.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &desired, &granted, 0);
  if (device == 0) return 0;

  // Set before the device is unpaused, so the first mixer call already sees it.
  blockFrames = granted.samples;
  const TagItem tags[] = {{kAudioTagBlockFrames, static_cast<uintptr_t>(blockFrames)}, {0, 0}};
  hostApi->audio->SetAudioAdapter(pluginInfo, kAudioAdapterBlockSize, tags);

  SDL_PauseAudioDevice(device, 0);
  return device;
}

void CloseAudio(SDL_AudioDeviceID device) {
  SDL_CloseAudioDevice(device);
}

AudioChannel* AllocAudioChannel(SDL_AudioDeviceID device, uint32_t format, int32_t frequency,
                                int32_t volume, AudioFeedFunc feed, void*, void* userData) {
  if (format > kLastSampleFormat) return nullptr;

  SDL_LockAudioDevice(device);
  AudioChannel* channel = nullptr;
  for (AudioChannel& slot : channelTable) {
    if (slot.inUse == 0) {
      channel = &slot;
      break;
    }
  }
  if (channel == nullptr) {
    SDL_UnlockAudioDevice(device);
    return nullptr;
  }

  std::memset(channel, 0, sizeof *channel);
  int32_t bytesPerFrame = kFormatBytesPerFrame[format];
  size_t bytes = 0;
  uint8_t* ring = nullptr;
  uint8_t* staging = nullptr;
  if (BufferBytes(bytesPerFrame, blockFrames, 1, &bytes)) {
    ring = static_cast<uint8_t*>(hostApi->core->AllocMem(bytes));
    staging = static_cast<uint8_t*>(hostApi->core->AllocMem(bytes));
  }
  if (ring == nullptr || staging == nullptr) {
    hostApi->core->FreeMem(ring);
    hostApi->core->FreeMem(staging);
    SDL_UnlockAudioDevice(device);
    return nullptr;
  }

  channel->ring = ring;
  channel->staging = staging;
  channel->inUse = 1;
  channel->device = device;
  channel->format = format;
  channel->frequency = frequency;
  channel->volume = ScaleVolume(volume);
  channel->feed = feed;
  channel->userData = userData;
  channel->bytesPerFrame = bytesPerFrame;
  channel->step = static_cast<double>(frequency) / static_cast<double>(kOutputFrequency);
  channel->ringFrames = blockFrames;
  SDL_UnlockAudioDevice(device);
  return channel;
}

void FreeAudioChannel(SDL_AudioDeviceID device, AudioChannel* channel) {
  if (!IsChannel(channel)) return;
  SDL_LockAudioDevice(device);
  // A slot that is already free has nothing left to give back.
  if (channel->inUse != 0) {
    channel->inUse = 0;
    hostApi->core->FreeMem(channel->staging);
    hostApi->core->FreeMem(channel->ring);
    channel->staging = nullptr;
    channel->ring = nullptr;
  }
  SDL_UnlockAudioDevice(device);
}

int32_t SetChannelAttributes(SDL_AudioDeviceID device, AudioChannel* channel, const TagItem* tags) {
  uintptr_t value = 0;
  if (!LastTag(tags, kChannelTagVolume, &value)) return 0;
  int32_t volume = TagLowWord(value);
  if (volume == -1 || !IsChannel(channel)) return 0;
  SDL_LockAudioDevice(device);
  channel->volume = ScaleVolume(volume);
  SDL_UnlockAudioDevice(device);
  return 0;
}
