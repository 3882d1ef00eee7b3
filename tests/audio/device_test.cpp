// The audio entry points: opening the device, the channel table, volumes and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>

#include "audio/audio_channel.h"
#include "host/adapters.h"
#include "host/memory.h"
#include "host/options.h"
#include "plugin/plugin_info.h"
#include "tests/support/plugin_harness.h"

namespace {

using test::PluginTest;

// Counts its calls and plays silence.
struct Counter {
  // The feed runs on SDL's audio thread while a test reads the count, so calls may only be touched
  // with this mutex held.
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
};

// Clears two bytes per frame, so it fits channels whose format has 2-byte frames; the tests pair
// it with formats 1 and 4. Returning the full request keeps the channel feeding, so it is called
// again for later blocks.
int32_t CountingFeed(SDL_AudioDeviceID, AudioChannel*, void* staging, int32_t frames,
                     void* userData) {
  auto* counter = static_cast<Counter*>(userData);
  std::memset(staging, 0, static_cast<size_t>(frames) * 2);
  {
    std::lock_guard<std::mutex> lock(counter->mutex);
    ++counter->calls;
  }
  counter->changed.notify_all();
  return frames;
}

// Claims a full delivery without writing to staging, so tests that use it may check channel fields
// and memory, but not samples.
int32_t SilentFeed(SDL_AudioDeviceID, AudioChannel*, void*, int32_t frames, void*) {
  return frames;
}

class AudioDevice : public PluginTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(plugin.Require(), 0);
    device = plugin.ep().OpenAudio();
    ASSERT_NE(device, 0u) << SDL_GetError();
  }
  void TearDown() override {
    // channelTable is global and channels survive CloseAudio, so a channel left here would still
    // hold its slot in the next test of the same process.
    for (AudioChannel& channel : channelTable) {
      if (channel.inUse) plugin.ep().FreeAudioChannel(device, &channel);
    }
    plugin.ep().CloseAudio(device);
    PluginTest::TearDown();
  }
  // The defaults give a channel with 2-byte frames, a step of 48000 / 48000 = 1.0 and a stored
  // volume of 64 * 1024 = 65536.
  AudioChannel* Alloc(uint32_t format = 4, int32_t frequency = 48000, int32_t volume = 64) {
    return plugin.ep().AllocAudioChannel(device, format, frequency, volume, SilentFeed, nullptr,
                                         nullptr);
  }

  SDL_AudioDeviceID device = 0;
};

TEST_F(AudioDevice, OpenAudioReportsTheGrantedBlockSize) {
  EXPECT_EQ(blockFrames, 2048);
  const auto& calls = host::AudioAdapterCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, 1u);
  EXPECT_EQ(calls[1].info, &plugin.info());
  EXPECT_EQ(calls[1].what, 2u);
  // The second adapter call must carry the same 2048 frames as blockFrames, as the value of tag 1.
  EXPECT_EQ(calls[1].tags, (host::TagCopy{{1, 2048}}));
  EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_PLAYING);
}

TEST_F(PluginTest, OpenAudioWithoutTheAudioSubsystemGivesZero) {
  host::OptionList options;
  options.Number("useaudioadapter", 0);
  ASSERT_EQ(plugin.Require({&options}), 0);
  // With the option at 0 a failed open must leave no trace: device 0, no block size and no adapter
  // call.
  EXPECT_EQ(plugin.ep().OpenAudio(), 0u);
  EXPECT_EQ(blockFrames, 0);
  EXPECT_TRUE(host::AudioAdapterCalls().empty());
}

TEST_F(AudioDevice, ChannelsTakeTheLowestFreeSlot) {
  for (int slot = 0; slot < kChannelCount; ++slot) EXPECT_EQ(Alloc(), &channelTable[slot]);
  const size_t allocations = host::Memory().allocations;
  EXPECT_EQ(Alloc(), nullptr) << "a ninth channel";
  // The total number of allocations must not move, which is stricter than balanced memory: a full
  // table has to be noticed before a buffer is requested.
  EXPECT_EQ(host::Memory().allocations, allocations);
  // Eight channels own two buffers each, hence 16 blocks. At 2 bytes per frame and 2048 frames a
  // buffer has 4096 bytes, 65536 in total.
  EXPECT_EQ(host::Memory().liveBlocks, 16u);
  EXPECT_EQ(host::Memory().liveBytes, 16u * 2 * 2048);

  // Slot 5 is freed before slot 2, so getting 2 back first shows that the lowest index wins and
  // not the slot freed first. Two freed channels return four buffers, 16 - 4 = 12.
  plugin.ep().FreeAudioChannel(device, &channelTable[5]);
  plugin.ep().FreeAudioChannel(device, &channelTable[2]);
  EXPECT_EQ(channelTable[5].inUse, 0u);
  EXPECT_EQ(host::Memory().liveBlocks, 12u);
  EXPECT_EQ(Alloc(), &channelTable[2]);
  EXPECT_EQ(Alloc(), &channelTable[5]);
  EXPECT_EQ(Alloc(), nullptr);
}

// One request and the record it must produce. The step is frequency / 48000 and is compared
// exactly; the stored volume is volume * 1024, held within int32_t.
struct AllocCase {
  uint32_t format;
  int32_t frequency;
  int32_t volume;
  int32_t bytesPerFrame;
  double step;
  int32_t storedVolume;
};

void PrintTo(const AllocCase& c, std::ostream* os) {
  *os << "format " << c.format << ", " << c.frequency << " Hz, volume " << c.volume;
}

class AudioChannelRecord : public AudioDevice, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(AudioChannelRecord, HoldsWhatTheHostAskedFor) {
  const AllocCase& c = GetParam();
  int userValue = 0;
  // The slot held another channel before: nothing of it may remain.
  Counter counter;
  AudioChannel* old =
      plugin.ep().AllocAudioChannel(device, 1, 22050, 64, CountingFeed, nullptr, &counter);
  ASSERT_NE(old, nullptr);
  // The lock keeps the mixer callback out while several fields are overwritten, so it can't run on
  // a half-changed channel.
  SDL_LockAudioDevice(device);
  old->state = kChannelDraining;
  old->position = 99.5;
  old->buffered = 7;
  old->readIndex = 3;
  old->lastWhole = 99;
  SDL_UnlockAudioDevice(device);
  // The old channel must be freed before counter goes out of scope, because its userData points
  // there. Freeing it also makes slot 0 the lowest free slot again.
  plugin.ep().FreeAudioChannel(device, old);

  // Read after the old channel is gone, so the later difference covers the new channel's buffers
  // alone.
  const size_t before = host::Memory().liveBytes;
  // The sixth argument is an arbitrary non-null pointer that differs from userValue, so mixing up
  // the last two arguments would show in the userData check.
  AudioChannel* channel =
      plugin.ep().AllocAudioChannel(device, c.format, c.frequency, c.volume, SilentFeed,
                                    reinterpret_cast<void*>(0x1234), &userValue);
  ASSERT_EQ(channel, &channelTable[0]);
  SDL_LockAudioDevice(device);
  // Copying under the lock gives fields that belong to one moment between two blocks; the checks
  // then run without holding up the audio thread.
  AudioChannel copy = *channel;
  SDL_UnlockAudioDevice(device);
  EXPECT_EQ(copy.device, device);
  EXPECT_EQ(copy.inUse, 1u);
  EXPECT_EQ(copy.format, c.format);
  EXPECT_EQ(copy.frequency, c.frequency);
  EXPECT_EQ(copy.volume, c.storedVolume);
  EXPECT_EQ(copy.feed, &SilentFeed);
  EXPECT_EQ(copy.userData, &userValue);
  EXPECT_EQ(copy.bytesPerFrame, c.bytesPerFrame);
  EXPECT_EQ(copy.step, c.step);
  EXPECT_EQ(copy.ringFrames, 2048);
  EXPECT_NE(copy.ring, nullptr);
  EXPECT_NE(copy.staging, nullptr);
  // Ring and staging have the same size, so format 5 with 4 bytes per frame needs 2 * 4 * 2048 =
  // 16384 bytes.
  EXPECT_EQ(host::Memory().liveBytes - before, 2u * c.bytesPerFrame * 2048);
  // Untouched until the mixer's first block, or moved on by it as a fresh channel.
  if (copy.state == kChannelFeeding && copy.buffered == 0) {
    EXPECT_EQ(copy.readIndex, 0);
    EXPECT_EQ(copy.position, 0.0);
    EXPECT_EQ(copy.lastWhole, 0u);
  } else {
    // SilentFeed returns the full request each time, so a channel the mixer has already served
    // must still be feeding. The draining state planted above would fail here.
    EXPECT_EQ(copy.state, kChannelFeeding);
  }
}

// The large volumes sit on both sides of the limit: 2097151 * 1024 = 2147482624 still fits, while
// 2097152 * 1024 is 2^31, one more than INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioChannelRecord,
    ::testing::Values(AllocCase{0, 48000, 64, 1, 1.0, 65536},
                      AllocCase{1, 22050, 32, 2, 0.459375, 32768}, AllocCase{2, 0, 0, 1, 0.0, 0},
                      AllocCase{3, 96000, 128, 2, 2.0, 131072},
                      AllocCase{4, 24000, -64, 2, 0.5, -65536},
                      AllocCase{5, 44100, 64, 4, 0.91875, 65536},
                      AllocCase{4, 48000, 2097151, 2, 1.0, 2097151 * 1024},
                      // Volumes whose scaled value leaves 32 bits are held at its ends.
                      AllocCase{4, 48000, 2097152, 2, 1.0, INT32_MAX},
                      AllocCase{4, 48000, INT32_MIN, 2, 1.0, INT32_MIN}));

TEST_F(AudioDevice, FormatAbove5IsRefused) {
  const size_t allocations = host::Memory().allocations;
  // The two largest values become negative when read as signed, so a signed comparison with 5
  // would let them through.
  for (uint32_t format : {6u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Alloc(format), nullptr) << "format " << format;
  }
  EXPECT_EQ(host::Memory().allocations, allocations);
  EXPECT_EQ(channelTable[0].inUse, 0u);
}

class AudioBufferFailure : public AudioDevice, public ::testing::WithParamInterface<size_t> {};

TEST_P(AudioBufferFailure, LeavesTheSlotFreeAndGivesTheOtherBufferBack) {
  ASSERT_EQ(Alloc(), &channelTable[0]);
  const host::MemoryStats before = host::Memory();
  // Slot 0 already has its buffers, so 1 and 2 select the first or second buffer of the next
  // channel. When the second fails, the first has to be given back.
  host::FailAllocationAt(GetParam());
  EXPECT_EQ(Alloc(5), nullptr);
  const host::MemoryStats after = host::Memory();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_EQ(after.badFrees, 0u);
  EXPECT_EQ(channelTable[1].inUse, 0u);
  // The same request now succeeds in the same slot, which shows that the failure was used up and
  // left the slot usable.
  EXPECT_EQ(Alloc(5), &channelTable[1]);
}

INSTANTIATE_TEST_SUITE_P(FirstOrSecond, AudioBufferFailure, ::testing::Values(1u, 2u));

struct VolumeCase {
  const char* name;
  std::vector<TagItem> tags;  // empty: a null list
  int32_t volume;             // stored volume afterwards; the channel starts at 65536
};

void PrintTo(const VolumeCase& c, std::ostream* os) {
  *os << c.name;
}

class AudioChannelAttributes : public AudioDevice,
                               public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(AudioChannelAttributes, OnlyTheLastVolumeTagCounts) {
  AudioChannel* channel = Alloc();
  ASSERT_NE(channel, nullptr);
  const VolumeCase& c = GetParam();
  const TagItem* tags = c.tags.empty() ? nullptr : c.tags.data();
  EXPECT_EQ(plugin.ep().SetChannelAttributes(device, channel, tags), 0);
  SDL_LockAudioDevice(device);
  EXPECT_EQ(channel->volume, c.volume);
  SDL_UnlockAudioDevice(device);
}

// Going through uint32_t stops the sign from spreading into the upper half of a 64-bit word:
// Word(-1) is 0xFFFFFFFF, whereas UINTPTR_MAX has every bit set. The cases need both forms of -1.
constexpr uintptr_t Word(int32_t value) {
  return static_cast<uint32_t>(value);
}

// A value of -1 means no change, and it counts as the last tag too: 20 followed by -1 leaves
// 65536, not 20480. Tags behind the {0, 0} terminator are ignored, so 10 before it gives 10240.
// 2^30 * 1024 is 2^40 and is held at INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Lists, AudioChannelAttributes,
    ::testing::Values(VolumeCase{"null list", {}, 65536}, VolumeCase{"empty list", {{0, 0}}, 65536},
                      VolumeCase{"other tags only", {{2, 5}, {3, 7}, {0, 0}}, 65536},
                      VolumeCase{"volume -1 as a 32-bit word", {{1, Word(-1)}, {0, 0}}, 65536},
                      VolumeCase{"volume -1 sign-extended", {{1, UINTPTR_MAX}, {0, 0}}, 65536},
                      VolumeCase{"volume 32", {{1, 32}, {0, 0}}, 32768},
                      VolumeCase{"volume 0", {{1, 0}, {0, 0}}, 0},
                      VolumeCase{"volume -64", {{1, Word(-64)}, {0, 0}}, -65536},
                      VolumeCase{"two volumes, the last wins", {{1, 10}, {1, 20}, {0, 0}}, 20480},
                      VolumeCase{"last volume is -1", {{1, 20}, {1, Word(-1)}, {0, 0}}, 65536},
                      VolumeCase{"among other tags", {{2, 1}, {1, 48}, {5, 9}, {0, 0}}, 49152},
                      VolumeCase{"after the end", {{1, 10}, {0, 0}, {1, 30}, {0, 0}}, 10240},
                      VolumeCase{"too loud for 32 bits", {{1, Word(1 << 30)}, {0, 0}}, INT32_MAX}));

TEST_F(AudioDevice, FreeGivesBothBuffersBackOnce) {
  AudioChannel* channel = Alloc(5);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(host::Memory().liveBlocks, 2u);
  plugin.ep().FreeAudioChannel(device, channel);
  EXPECT_EQ(host::Memory().liveBlocks, 0u);
  // A second free of the same handle, and handles that were never given out, change nothing.
  plugin.ep().FreeAudioChannel(device, channel);
  plugin.ep().FreeAudioChannel(device, nullptr);
  AudioChannel stranger{};
  // The record looks like a live channel but lies outside channelTable, so only a check of its
  // address can reject it.
  stranger.inUse = 1;
  plugin.ep().FreeAudioChannel(device, &stranger);
  EXPECT_EQ(stranger.inUse, 1u);
  TagItem loud[] = {{1, 100}, {0, 0}};
  // The call still reports 0 for a foreign channel, but the volume must stay 0 instead of becoming
  // 100 * 1024 = 102400.
  EXPECT_EQ(plugin.ep().SetChannelAttributes(device, &stranger, loud), 0);
  EXPECT_EQ(stranger.volume, 0);
  EXPECT_EQ(host::Memory().badFrees, 0u);
}

TEST_F(AudioDevice, ChannelsOutliveTheDeviceAndPlayOnTheNextOne) {
  Counter counter;
  AudioChannel* channel =
      plugin.ep().AllocAudioChannel(device, 4, 48000, 64, CountingFeed, nullptr, &counter);
  ASSERT_NE(channel, nullptr);
  plugin.ep().CloseAudio(device);
  EXPECT_EQ(channel->inUse, 1u);
  EXPECT_EQ(host::Memory().liveBlocks, 2u);
  // The count is taken after the close, so a later increase can only come from the newly opened
  // device.
  int calls = 0;
  {
    std::lock_guard<std::mutex> lock(counter.mutex);
    calls = counter.calls;
  }

  // Storing the new device in the fixture's member lets TearDown close this one.
  device = plugin.ep().OpenAudio();
  ASSERT_NE(device, 0u);
  std::unique_lock<std::mutex> lock(counter.mutex);
  // A generous bound only keeps a broken build from hanging; it is not a measurement.
  EXPECT_TRUE(counter.changed.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return counter.calls > calls; }));
  // CountingFeed takes this mutex on the audio thread. Holding it while freeing could leave the
  // mixer waiting for the test and the test waiting for the mixer.
  lock.unlock();
  // The channel has to go before counter does: TearDown runs after the test body, when userData
  // would point to a dead object.
  plugin.ep().FreeAudioChannel(device, channel);
}

TEST(AudioEntryPoints, AreProvidedByThePlugin) {
  test::PluginHarness loaded(test::Linkage::kLoaded);
  const host::EntryPoints& ep = loaded.ep();
  EXPECT_NE(ep.OpenAudio, nullptr);
  EXPECT_NE(ep.CloseAudio, nullptr);
  EXPECT_NE(ep.AllocAudioChannel, nullptr);
  EXPECT_NE(ep.FreeAudioChannel, nullptr);
  EXPECT_NE(ep.SetChannelAttributes, nullptr);
}

}  // namespace
