// The host's thread allocates, frees and changes channels while SDL's audio thread mixes block
// after block through the disk driver. Each channel plays a constant frame that adds 4 << slot to
// both sides, so every recorded block must be flat and equal to the sum of the channels that were
// sounding when it was mixed: a channel seen half-changed would show as a block that is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "audio/audio_channel.h"
#include "tests/audio/disk_capture.h"
#include "tests/support/plugin_harness.h"

namespace {

using test::PluginTest;

constexpr int32_t kBlock = 2048;
constexpr size_t kBlockBytes = kBlock * 4;
constexpr int kTargetBlocks = 3000;

// What the host thread asked for when it allocated a channel.
struct Allocation {
  uint32_t format;
  int slot;
};

// Shared with the audio thread. Feeds run there with the device locked.
struct Shared {
  std::mutex mutex;
  std::condition_variable ticked;
  int blocks = 0;                 // guarded by mutex
  std::vector<int32_t> expected;  // the audio thread's only; read after the device is closed
  std::atomic<int> faults{0};
};

// The host volume at which a channel of `format` in `slot` adds 4 << slot: 16-bit formats play
// the sample 4 << slot at unity, 8-bit ones the value 1 at volume 1 << slot.
int32_t LoudVolume(uint32_t format, int slot) {
  return format >= 4 ? 64 : 1 << slot;
}

void WriteFrame(uint32_t format, int slot, uint8_t* out) {
  const int16_t sample = static_cast<int16_t>(4 << slot);
  switch (format) {
    case 0:
      out[0] = 129;
      break;
    case 1:
      out[0] = out[1] = 129;
      break;
    case 2:
      out[0] = 1;
      break;
    case 3:
      out[0] = out[1] = 1;
      break;
    case 4:
      std::memcpy(out, &sample, 2);
      break;
    default:
      std::memcpy(out, &sample, 2);
      std::memcpy(out + 2, &sample, 2);
      break;
  }
}

Shared* shared = nullptr;

int32_t ConstantFeed(SDL_AudioDeviceID, AudioChannel* channel, void* staging, int32_t frames,
                     void* userData) {
  const auto* allocation = static_cast<const Allocation*>(userData);
  const int slot = static_cast<int>(channel - channelTable);
  if (slot != allocation->slot || channel->inUse != 1 || channel->format != allocation->format ||
      channel->staging != staging || frames < 0 || frames > kBlock ||
      channel->bytesPerFrame != kFormatBytesPerFrame[allocation->format])
    shared->faults.fetch_add(1);
  auto* out = static_cast<uint8_t*>(staging);
  for (int32_t i = 0; i < frames; ++i)
    WriteFrame(allocation->format, slot, out + static_cast<size_t>(i) * channel->bytesPerFrame);
  return frames;
}

// Slot 0's feed, first in every block: notes what this block must sound like, then ticks.
int32_t ClockFeed(SDL_AudioDeviceID device, AudioChannel* channel, void* staging, int32_t frames,
                  void* userData) {
  int32_t sum = 0;
  for (int slot = 0; slot < kChannelCount; ++slot) {
    if (channelTable[slot].inUse && channelTable[slot].volume != 0) sum += 4 << slot;
  }
  shared->expected.push_back(sum);
  int32_t result = ConstantFeed(device, channel, staging, frames, userData);
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    ++shared->blocks;
  }
  shared->ticked.notify_all();
  return result;
}

class AudioConcurrency : public PluginTest {
 protected:
  // Members, so that they outlive the device even when an assertion ends the test early.
  Shared state;
  std::deque<Allocation> allocations;  // stable addresses for the feeds' user data
};

TEST_F(AudioConcurrency, HostThreadChangesChannelsWhileBlocksAreMixed) {
  audio_test::DiskCapture capture;
  ASSERT_TRUE(capture.ok());
  shared = &state;
  ASSERT_EQ(plugin.Require(), 0);
  const SDL_AudioDeviceID device = plugin.ep().OpenAudio();
  ASSERT_NE(device, 0u) << SDL_GetError();

  allocations.push_back({4, 0});
  AudioChannel* clock =
      plugin.ep().AllocAudioChannel(device, 4, 48000, 64, ClockFeed, nullptr, &allocations.back());
  ASSERT_EQ(clock, &channelTable[0]);

  // The host thread's own view of the table.
  bool used[kChannelCount] = {true};
  uint32_t formats[kChannelCount] = {4};
  std::mt19937 random(20240611);
  const int32_t frequencies[] = {48000, 24000, 22050, 96000, 11025, 44100, 8000, 0};
  int operations = 0;
  int allocated = 0;
  int seenBlocks = 0;
  while (seenBlocks < kTargetBlocks) {
    const int slot = 1 + static_cast<int>(random() % (kChannelCount - 1));
    switch (random() % 3) {
      case 0: {
        const auto free = std::find(used, used + kChannelCount, false);
        if (free == used + kChannelCount) break;
        const int lowest = static_cast<int>(free - used);
        const uint32_t format = random() % 6;
        allocations.push_back({format, lowest});
        const int32_t volume = random() % 4 == 0 ? 0 : LoudVolume(format, lowest);
        AudioChannel* channel =
            plugin.ep().AllocAudioChannel(device, format, frequencies[random() % 8], volume,
                                          ConstantFeed, nullptr, &allocations.back());
        ASSERT_EQ(channel, &channelTable[lowest]);
        used[lowest] = true;
        formats[lowest] = format;
        ++allocated;
        break;
      }
      case 1:
        if (!used[slot]) break;
        plugin.ep().FreeAudioChannel(device, &channelTable[slot]);
        used[slot] = false;
        break;
      default: {
        if (!used[slot]) break;
        const bool loud = random() % 2 == 0;
        const TagItem tags[] = {
            {2, 77},
            {1, static_cast<uintptr_t>(loud ? LoudVolume(formats[slot], slot) : 0)},
            {0, 0}};
        EXPECT_EQ(plugin.ep().SetChannelAttributes(device, &channelTable[slot], tags), 0);
        break;
      }
    }
    ++operations;
    // Now and then let a block pass, so that changes land both within and between blocks.
    std::unique_lock<std::mutex> lock(state.mutex);
    if (random() % 3 == 0) {
      const int target = state.blocks + 1;
      // A generous bound only keeps a broken build from hanging; it is not a measurement.
      ASSERT_TRUE(state.ticked.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return state.blocks >= target; }));
    }
    seenBlocks = state.blocks;
  }
  plugin.ep().CloseAudio(device);
  for (AudioChannel& channel : channelTable) {
    if (channel.inUse) plugin.ep().FreeAudioChannel(device, &channel);
  }

  EXPECT_EQ(state.faults.load(), 0);
  EXPECT_GT(allocated, 100);
  EXPECT_GT(operations, kTargetBlocks);

  const std::vector<uint8_t> recorded = capture.Read();
  ASSERT_EQ(recorded.size() % kBlockBytes, 0u);
  // Skip the silent blocks from before the clock channel existed.
  size_t start = 0;
  while (start < recorded.size() && recorded[start] == 0 && recorded[start + 1] == 0)
    start += kBlockBytes;
  ASSERT_EQ((recorded.size() - start) / kBlockBytes, state.expected.size());
  for (size_t block = 0; block < state.expected.size(); ++block) {
    const int16_t value = static_cast<int16_t>(state.expected[block]);
    const uint8_t* data = recorded.data() + start + block * kBlockBytes;
    for (int32_t i = 0; i < 2 * kBlock; ++i) {
      int16_t sample;
      std::memcpy(&sample, data + 2 * i, 2);
      ASSERT_EQ(sample, value) << "block " << block << ", sample " << i;
    }
  }
}

}  // namespace
