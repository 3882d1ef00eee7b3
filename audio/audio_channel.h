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

// Bytes per frame of each sample format code; codes above kLastSampleFormat are not played.
constexpr uint32_t kLastSampleFormat = 5;
constexpr int32_t kFormatBytesPerFrame[kLastSampleFormat + 1] = {1, 2, 1, 2, 2, 4};
// The byte a short feed's missing frames are filled with: unsigned 8-bit formats rest at 128.
constexpr uint8_t SilenceByte(uint32_t format) {
  return format <= 1 ? 128 : 0;
}

void MixerCallback(void* userdata, Uint8* stream, int len);
