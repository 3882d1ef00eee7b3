// The mixer through a real SDL device: the "disk" driver writes every block the mixer produced to
// a file, which must hold exactly what the frame-by-frame model mixes from the same feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/audio_channel.h"
#include "tests/audio/disk_capture.h"
#include "tests/audio/mixer_rig.h"
#include "tests/support/plugin_harness.h"

namespace {

using audio_test::Source;
using test::PluginTest;

constexpr int32_t kBlock = 2048;
// Each output frame is a left and a right 16-bit sample, 4 bytes, so a block is 8192 bytes.
constexpr size_t kBlockBytes = kBlock * 4;

struct Sound {
  uint32_t format;
  int32_t frequency;
  int32_t volume;
  Source source;
};

// Counts the blocks through a silent endless channel: its feed runs once per block.
struct BlockClock {
  // Guards blocks, which the audio thread raises and the test thread waits on.
  std::mutex mutex;
  std::condition_variable ticked;
  int blocks = 0;
};

// Writes two bytes per frame, which matches the format 4 channel it is used with. The full return
// value keeps that channel from ever draining, so the count goes on after the other sounds have
// ended.
int32_t ClockFeed(SDL_AudioDeviceID, AudioChannel*, void* staging, int32_t frames, void* userData) {
  auto* clock = static_cast<BlockClock*>(userData);
  std::memset(staging, 0, static_cast<size_t>(frames) * 2);
  {
    std::lock_guard<std::mutex> lock(clock->mutex);
    ++clock->blocks;
  }
  clock->ticked.notify_all();
  return frames;
}

// The same sounds, allocated the way AllocAudioChannel does, mixed by the model.
class ModelTable {
 public:
  // The channels point into this object's own sources_, rings_ and stagings_, so a copy of a
  // ModelTable would still feed from the first one.
  explicit ModelTable(const std::vector<Sound>& sounds) {
    // Zeroing also sets the starting state, position, read index and fill level, none of which is
    // assigned below.
    std::memset(table_, 0, sizeof table_);
    for (size_t slot = 0; slot < sounds.size(); ++slot) {
      const Sound& sound = sounds[slot];
      const int32_t bpf = audio_test::BytesPerFrame(sound.format);
      sources_[slot] = sound.source;
      rings_[slot].assign(static_cast<size_t>(bpf) * kBlock, 0);
      stagings_[slot].assign(static_cast<size_t>(bpf) * kBlock, 0);
      AudioChannel& c = table_[slot];
      c.inUse = 1;
      c.format = sound.format;
      c.frequency = sound.frequency;
      // Applies the same scale as the entry point: a volume of 40 is stored as 40960.
      c.volume = sound.volume * 1024;
      c.feed = audio_test::SourceFeed;
      c.staging = stagings_[slot].data();
      c.ring = rings_[slot].data();
      c.step = sound.frequency / 48000.0;
      c.bytesPerFrame = bpf;
      c.userData = &sources_[slot];
      c.ringFrames = kBlock;
    }
  }
  // Each call moves the model's channels on by one block, so blocks must be requested in order and
  // once each.
  std::vector<uint8_t> Block() {
    std::vector<uint8_t> out(kBlockBytes);
    audio_test::ModelMix(table_, kBlock, out.data(), static_cast<int>(out.size()));
    return out;
  }

 private:
  AudioChannel table_[kChannelCount];
  Source sources_[kChannelCount];
  std::vector<uint8_t> rings_[kChannelCount], stagings_[kChannelCount];
};

Source Sounding(uint32_t format, int64_t length, uint32_t seed) {
  Source source;
  source.format = format;
  source.length = length;
  source.make = audio_test::Noise(format, seed);
  return source;
}

class AudioEndToEnd : public PluginTest {};

TEST_F(AudioEndToEnd, DiskDeviceRecordsExactlyTheMixedBlocks) {
  audio_test::DiskCapture capture;
  ASSERT_TRUE(capture.ok());
  ASSERT_EQ(plugin.Require(), 0);
  const SDL_AudioDeviceID device = plugin.ep().OpenAudio();
  ASSERT_NE(device, 0u) << SDL_GetError();

  // Every format and several rates; each sound ends within the first three blocks.
  Source ramp;
  // Starting the ramp at 1000 keeps its first frames away from zero; the search for the first
  // sounding block below depends on audible data.
  ramp.format = 4;
  ramp.length = 3000;
  ramp.make = audio_test::Ramp16(4, 1000);
  // The limit is 3 * 2048 = 6144 output frames. 2500 frames at step 0.5 last 5000, and 5000 frames
  // at step 2 also last 5000, because the model consumes at most one source frame per output
  // frame.
  std::vector<Sound> sounds = {
      {4, 48000, 64, ramp},
      {1, 22050, 40, Sounding(1, 1500, 1)},
      {5, 24000, 64, Sounding(5, 2500, 2)},
      {0, 11025, 100, Sounding(0, 700, 3)},
      {2, 96000, 64, Sounding(2, 5000, 4)},
      {3, 44100, 30, Sounding(3, 4000, 5)},
  };
  ModelTable model(sounds);

  BlockClock clock;
  std::vector<Source> sources;
  // Channels keep the address of their element, so the vector must not reallocate while it grows.
  // These are separate copies from the model's, since a Source counts what it has delivered.
  sources.reserve(sounds.size());
  std::vector<AudioChannel*> channels;
  // All channels start in the same block.
  SDL_LockAudioDevice(device);
  for (const Sound& sound : sounds) {
    sources.push_back(sound.source);
    channels.push_back(plugin.ep().AllocAudioChannel(device, sound.format, sound.frequency,
                                                     sound.volume, audio_test::SourceFeed, nullptr,
                                                     &sources.back()));
  }
  // This seventh channel is missing from the model. At volume 0 it adds nothing to the sums, so
  // the recording must still match.
  channels.push_back(
      plugin.ep().AllocAudioChannel(device, 4, 48000, 0, ClockFeed, nullptr, &clock));
  SDL_UnlockAudioDevice(device);
  // Checked only after the unlock, because a failing ASSERT returns at once and would leave the
  // device locked.
  for (AudioChannel* channel : channels) ASSERT_NE(channel, nullptr);

  constexpr int kBlocks = 8;
  {
    std::unique_lock<std::mutex> lock(clock.mutex);
    // A generous bound only keeps a broken build from hanging; it is not a measurement.
    ASSERT_TRUE(clock.ticked.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return clock.blocks >= kBlocks; }));
  }
  // The device is closed before the channels are freed and the file is read, so the mixer no
  // longer runs and the recording is finished.
  plugin.ep().CloseAudio(device);
  for (AudioChannel* channel : channels) plugin.ep().FreeAudioChannel(device, channel);

  std::vector<uint8_t> recorded = capture.Read();
  ASSERT_EQ(recorded.size() % kBlockBytes, 0u);
  // Blocks before the channels were allocated are silent.
  auto silent = [&](size_t at) {
    return std::all_of(recorded.begin() + static_cast<ptrdiff_t>(at),
                       recorded.begin() + static_cast<ptrdiff_t>(at + kBlockBytes),
                       [](uint8_t byte) { return byte == 0; });
  };
  size_t start = 0;
  while (start < recorded.size() && silent(start)) start += kBlockBytes;
  ASSERT_LT(start, recorded.size()) << "nothing but silence was recorded";
  // More than eight blocks may have been recorded. The loop compares them all, so the silence
  // after the last sound is checked as well.
  const size_t blocks = (recorded.size() - start) / kBlockBytes;
  ASSERT_GE(blocks, static_cast<size_t>(kBlocks));
  for (size_t block = 0; block < blocks; ++block) {
    std::vector<uint8_t> expected = model.Block();
    ASSERT_EQ(
        std::memcmp(recorded.data() + start + block * kBlockBytes, expected.data(), kBlockBytes), 0)
        << "block " << block;
  }
  // A fresh channel has an empty ring, so its first request must be for a whole block. The plain
  // read of sources is possible because the device is closed.
  for (size_t slot = 0; slot < sounds.size(); ++slot)
    EXPECT_EQ(sources[slot].asked.front(), kBlock) << "slot " << slot;
}

}  // namespace
