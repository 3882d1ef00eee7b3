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
};

constexpr int kChannelCount = 8;
constexpr int32_t kOutputFrequency = 48000;
constexpr uint16_t kRequestedBlockFrames = 2048;

extern AudioChannel channelTable[kChannelCount];
extern int32_t blockFrames;

void MixerCallback(void* userdata, Uint8* stream, int len);
