// The host's thread allocates, frees and changes channels while SDL's audio thread mixes block
// after block through the disk driver, into a pipe that a third thread reads as the blocks come.
// Each channel plays a constant frame that adds 4 << slot to both sides, so every block must be
// flat and equal to the sum of the channels that were sounding when it was mixed: a channel seen
// half-changed would show as a block that is not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_channel.h"
#include "tests/audio/disk_capture.h"
#include "tests/support/plugin_harness.h"

namespace {

using test::PluginTest;

constexpr int32_t kBlock = 2048;
constexpr size_t kBlockBytes = kBlock * 4;
constexpr int kTargetBlocks = 3000;
constexpr int kTargetOperations = 3000;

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
  std::vector<int32_t> expected;  // guarded by mutex: what each block must hold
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
  int32_t result = ConstantFeed(device, channel, staging, frames, userData);
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->expected.push_back(sum);
    ++shared->blocks;
  }
  shared->ticked.notify_all();
  return result;
}

// What the reading thread found in the device's output.
struct Reading {
  size_t blocks = 0;  // blocks checked, from the first one with the clock channel on
  std::string fault;  // the first difference, if any
};

// Reads the pipe until the device closes it, checking every block as it arrives. It never stops
// early: a writer left without a reader would stall the audio thread.
void ReadBlocks(const std::string& path, Shared* state, Reading* reading) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    reading->fault = "the pipe cannot be opened";
    return;
  }
  std::vector<uint8_t> block(kBlockBytes);
  bool started = false;
  for (;;) {
    size_t have = 0;
    while (have < kBlockBytes) {
      const ssize_t got = read(fd, block.data() + have, kBlockBytes - have);
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    if (have < kBlockBytes) {
      if (have != 0 && reading->fault.empty()) reading->fault = "a block was cut short";
      break;
    }
    // Blocks from before the clock channel existed are silent; the clock adds 4 to every later
    // one.
    if (!started && std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }))
      continue;
    started = true;
    int32_t expected = 0;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (reading->blocks < state->expected.size()) expected = state->expected[reading->blocks];
    }
    for (int32_t i = 0; i < 2 * kBlock && reading->fault.empty(); ++i) {
      int16_t sample;
      std::memcpy(&sample, block.data() + 2 * i, 2);
      if (sample != expected)
        reading->fault = "block " + std::to_string(reading->blocks) + ", sample " +
                         std::to_string(i) + ": " + std::to_string(sample) + " instead of " +
                         std::to_string(expected);
    }
    ++reading->blocks;
  }
  close(fd);
}

class AudioConcurrency : public PluginTest {
 protected:
  // Members, so that they outlive the device even when an assertion ends the test early.
  Shared state;
  std::deque<Allocation> allocations;  // stable addresses for the feeds' user data
  audio_test::DiskCapture capture{audio_test::DiskCapture::Kind::kPipe};
  Reading reading;
  std::thread reader;

  void TearDown() override {
    PluginTest::TearDown();  // closes SDL, and with it the device and the pipe, if still open
    if (reader.joinable()) {
      // When the device never opened, the reader still waits for a writer: be one, briefly.
      const int fd = open(capture.path().c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      reader.join();
    }
  }
};

TEST_F(AudioConcurrency, HostThreadChangesChannelsWhileBlocksAreMixed) {
  ASSERT_TRUE(capture.ok());
  shared = &state;
  reader = std::thread(ReadBlocks, capture.path(), &state, &reading);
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
  while (seenBlocks < kTargetBlocks || operations < kTargetOperations) {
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
  reader.join();
  for (AudioChannel& channel : channelTable) {
    if (channel.inUse) plugin.ep().FreeAudioChannel(device, &channel);
  }

  EXPECT_EQ(state.faults.load(), 0);
  EXPECT_GT(allocated, 100);
  EXPECT_EQ(reading.fault, "");
  EXPECT_EQ(reading.blocks, state.expected.size());
  EXPECT_GE(reading.blocks, static_cast<size_t>(kTargetBlocks));
}

}  // namespace
