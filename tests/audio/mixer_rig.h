// Tools for driving the mixer directly: scripted feeds, a prepared channel table, and a model
// mixer written frame by frame and slot by slot, the plain way, to compare the real one against.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/audio_channel.h"

namespace audio_test {

// A host feed with a scripted sound. Source frame k (counted from the first one delivered) is
// written by `make`; the sound ends after `length` frames (-1: never). `results`, when given,
// scripts the value each call returns (negative and oversized ones included); the frames
// actually written are then that value clamped to 0..wanted. Frames asked for but not written
// are scribbled over, so the mixer has to put silence there itself.
struct Source {
  uint32_t format = 4;
  std::function<void(int64_t frame, uint8_t* out)> make;
  int64_t length = -1;
  std::vector<int32_t> results;
  int64_t delivered = 0;
  std::vector<int32_t> asked;  // frames wanted, one entry per call
};

int32_t SourceFeed(SDL_AudioDeviceID device, AudioChannel* channel, void* staging, int32_t frames,
                   void* userData);

// Common sounds: every frame the same, or a ramp with its own value per frame.
std::function<void(int64_t, uint8_t*)> Constant(std::vector<uint8_t> frame);
// Format 4 or 5: sample value (base + frame) wrapped into 16 bits, left and right apart.
std::function<void(int64_t, uint8_t*)> Ramp16(uint32_t format, int32_t base = 0);
// Any format: bytes from a seeded generator, so every frame differs.
std::function<void(int64_t, uint8_t*)> Noise(uint32_t format, uint32_t seed);

struct ChannelSetup {
  uint32_t inUse = 1;
  int32_t state = kChannelFeeding;
  uint32_t format = 4;
  int32_t volume = 65536;
  double step = 1.0;
  double position = 0.0;
  uint32_t lastWhole = 0;
  int32_t buffered = 0;
  int32_t readIndex = 0;
  std::vector<uint8_t> ring;  // initial ring bytes; zero when empty
  Source source;
};

int32_t BytesPerFrame(uint32_t format);
// The whole part of a position modulo 2^32, computed the long way.
uint32_t ModelWhole(double position);
// One block mixed frame by frame over `table`, as a plain reading of the mixer's rules.
void ModelMix(AudioChannel* table, int32_t frames, uint8_t* stream, int len);

// Prepares `channelTable` and `blockFrames` for the real mixer and a twin table for the model,
// each with its own buffers and its own copy of every source.
class MixerRig {
 public:
  explicit MixerRig(int32_t frames);
  ~MixerRig();
  MixerRig(const MixerRig&) = delete;
  MixerRig& operator=(const MixerRig&) = delete;

  AudioChannel& Add(int slot, const ChannelSetup& setup);
  // One block through MixerCallback / through the model; interleaved left, right samples.
  std::vector<int16_t> Mix();
  std::vector<int16_t> ModelBlock();

  AudioChannel& channel(int slot) { return channelTable[slot]; }
  AudioChannel& model(int slot) { return model_[slot]; }
  Source& source(int slot) { return *sources_[slot]; }
  Source& modelSource(int slot) { return *modelSources_[slot]; }
  std::vector<uint8_t>& ring(int slot) { return rings_[slot]; }
  std::vector<uint8_t>& modelRing(int slot) { return modelRings_[slot]; }
  int32_t frames() const { return frames_; }

 private:
  int32_t frames_;
  std::array<AudioChannel, kChannelCount> model_{};
  std::array<std::vector<uint8_t>, kChannelCount> rings_, stagings_, modelRings_, modelStagings_;
  std::array<std::unique_ptr<Source>, kChannelCount> sources_, modelSources_;
};

}  // namespace audio_test
