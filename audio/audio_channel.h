// The audio device's channel table and the mixer that SDL calls on its audio thread.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "plugin/entry_points.h"

enum ChannelState : int32_t { kChannelFeeding = 0, kChannelDraining = 1, kChannelFinished = 2 };

struct AudioChannel {
  uint32_t device;
  uint32_t inUse;
  int32_t state;
  uint32_t format;
  int32_t frequency;
  int32_t volume;
  AudioFeedFunc feed;
  uint8_t* staging;
  uint8_t* ring;
  int32_t buffered;
  int32_t readIndex;
  double position;
  double step;
  int32_t bytesPerFrame;
  void* userData;
  uint32_t lastWhole;
  // Frames the two buffers were sized for (the block size when the channel was allocated). The
  // mixer passes over a channel whose buffers do not match the current block size.
  int32_t ringFrames;
};

constexpr int kChannelCount = 8;
constexpr int32_t kOutputFrequency = 48000;
constexpr uint16_t kRequestedBlockFrames = 2048;

// The host's audio adapter: claimed at require time with the block size asked for and the
// channel count, told the block size the device granted once it opens.
constexpr int32_t kAudioAdapterClaim = 1;
constexpr int32_t kAudioAdapterBlockSize = 2;
constexpr uint32_t kAudioTagBlockFrames = 1;
constexpr uint32_t kAudioTagChannels = 2;

extern AudioChannel channelTable[kChannelCount];
extern int32_t blockFrames;

// A channel's sample format, by the code the host passes (AudioChannel::format): unsigned 8-bit,
// signed 8-bit and signed 16-bit samples, mono or stereo. Codes above kLastSampleFormat are not
// played.
enum ChannelFormat : uint32_t {
  kFormatU8Mono = 0,
  kFormatU8Stereo = 1,
  kFormatS8Mono = 2,
  kFormatS8Stereo = 3,
  kFormatS16Mono = 4,
  kFormatS16Stereo = 5,
};
constexpr uint32_t kLastSampleFormat = kFormatS16Stereo;
// Bytes per frame of each format, in the order of their codes (the mixer checks its own against
// it).
constexpr int32_t kFormatBytesPerFrame[kLastSampleFormat + 1] = {1, 2, 1, 2, 2, 4};
// Whether a format's samples are 16 bits wide (the formats from kFormatS16Mono on).
constexpr bool IsWideFormat(uint32_t format) {
  return format >= kFormatS16Mono;
}
// The byte a short feed's missing frames are filled with: unsigned 8-bit formats (the first two)
// rest at 128.
constexpr uint8_t SilenceByte(uint32_t format) {
  return format <= kFormatU8Stereo ? 128 : 0;
}

void MixerCallback(void* userdata, Uint8* stream, int len);
