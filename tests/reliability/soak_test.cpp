// Long runs of the host's everyday work: displays opened, drawn, flipped and closed; video bitmaps
// made and freed. After every cycle host memory is back where it was and no window is left; the
// process's heap and resident set after the last cycle are those after the hundredth, within a
// small bound (allocators and SDL keep caches, and a sanitizer's quarantine keeps freed blocks
// resident for a while).
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/audio_channel.h"

#include "host/bitmaps.h"
#include "host/events.h"
#include "host/memory.h"
#include "host/runtime.h"
#include "render/render_target.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/drawing_helpers.h"

namespace {

using test::BlitControl;
using test::Filled;

constexpr int kDisplayCycles = 1000;
constexpr int kBitmapCycles = 10000;
constexpr int kChannelCycles = 100000;
constexpr int kSteadyFrom = 100;
// How much the heap in use and the resident set may grow from the hundredth cycle to the last.
constexpr size_t kHeapTolerance = 256 * 1024;
constexpr size_t kResidentTolerance = 16 * 1024 * 1024;

struct Measure {
  size_t hostBytes = 0;
  size_t hostBlocks = 0;
  size_t heap = 0;
  size_t resident = 0;
};

Measure Take() {
  host::MemoryStats memory = host::Memory();
  return {memory.liveBytes, memory.liveBlocks, test::HeapInUse(), test::ResidentBytes()};
}

class Soak : public test::ReliabilityTest {
 protected:
  // The host's records of drawing calls and the events the plug-in posted are the host's own;
  // they are emptied every cycle, as a host that reads its queue does.
  static void HostHousekeeping() {
    host::ForgetCalls();
    host::ForgetRefreshCalls();
    host::TakePostedEvents();
  }

  void ExpectSteady(const char* what, const Measure& early, const Measure& last, int cycles) {
    std::printf(
        "soak: %s: %d cycles; host bytes %zu after cycle %d, %zu after the last; heap %+lld "
        "bytes, resident %+lld KiB between them\n",
        what, cycles, early.hostBytes, kSteadyFrom, last.hostBytes,
        static_cast<long long>(last.heap) - static_cast<long long>(early.heap),
        (static_cast<long long>(last.resident) - static_cast<long long>(early.resident)) / 1024);
    EXPECT_EQ(last.hostBytes, early.hostBytes);
    EXPECT_EQ(last.hostBlocks, early.hostBlocks);
    EXPECT_LE(last.heap, early.heap + kHeapTolerance) << "the heap grows";
    EXPECT_LE(last.resident, early.resident + kResidentTolerance) << "the resident set grows";
  }
};

TEST_F(Soak, ThousandDisplaysOpenedDrawnFlippedAndClosed) {
  Start(nullptr);
  host::UseManualClock(1000, 0);
  const std::set<Uint32> windowsBefore = Windows();
  const host::MemoryStats before = host::Memory();
  auto host32 = host::MakeArgbBitmap(16, 8, Filled(16, 8, 0xFF00FF00));
  std::vector<uint8_t> pens(12 * 6, 3);
  auto host8 = host::MakePenBitmap(12, 6, pens, std::vector<uint32_t>(256, 0xFF0000FF));
  std::vector<uint32_t> palette(256, 0xFFFFFF00);
  const std::vector<uint32_t> brush = Filled(8, 8, 0x80FF0000);
  const Matrix2x2 turn = {std::cos(0.3), -std::sin(0.3), std::sin(0.3), std::cos(0.3)};
  Measure early;

  for (int cycle = 1; cycle <= kDisplayCycles; ++cycle) {
    bool scaled = cycle % 2 == 0;
    DisplayRecord* display = test::OpenTestDisplay(plugin, {.width = 48,
                                                            .height = 32,
                                                            .bufferWidth = scaled ? 24 : 0,
                                                            .bufferHeight = scaled ? 16 : 0,
                                                            .title = "soak"});
    ASSERT_NE(display, nullptr) << "cycle " << cycle << ": " << SDL_GetError();
    Uint32 window = SDL_GetWindowID(display->window);

    // Single-buffered: the pixel buffer and its refreshes.
    plugin.ep().RectFill(display, 2, 2, 10, 6, 0xFF203040, 0);
    plugin.ep().Line(display, 0, 0, 20, 15, 0xFFFFFFFF, 0);
    plugin.ep().WritePixel(display, 5, 9, 0xFFFF0000, 0);
    BltBitMapControl control = BlitControl(0, 0, 3, 4, 12, 6);
    plugin.ep().BltBitMap(host32.get(), display, &control, 0);
    control.palette = palette.data();
    plugin.ep().BltBitMap(host8.get(), display, &control, 0x40);

    // Double-buffered, with a back buffer while the host shows the display scaled.
    plugin.ep().BeginDoubleBuffer(display);
    if (scaled) host::SetDisplayScaling(display, {96, 64, static_cast<uint32_t>(cycle % 4), 0x20});
    plugin.ep().Cls(display, 0x000000);
    EXPECT_EQ(plugin.ep().Flip(display), 0);
    VideoBitmap* bitmap = test::MakeVideoBitmap(plugin, display, 8, 8, brush, 0x1, cycle % 3 == 0);
    ASSERT_NE(bitmap, nullptr) << "cycle " << cycle;
    control = BlitControl(0, 0, 6, 6, 8, 8);
    control.opacity = cycle % 256;
    if (cycle % 5 == 0) control.matrix = &turn;
    plugin.ep().BltBitMap(bitmap, display, &control, 0x01);
    plugin.ep().BltBitMap(host32.get(), display, &control, 0);
    plugin.ep().RectFill(bitmap, 1, 1, 3, 3, 0xFF00FFFF, 0x02);
    plugin.ep().Line(display, 0, 15, 23, 0, 0xFFFFFFFF, 0);
    EXPECT_EQ(plugin.ep().Flip(display), 0);
    plugin.ep().FreeVideoBitMap(bitmap);
    plugin.ep().EndDoubleBuffer(display);
    host::ClearDisplayScaling(display);

    // The host's main loop in between.
    host::AdvanceClock(20000);
    plugin.ep().HandleEvents(nullptr);
    HostHousekeeping();

    plugin.ep().CloseDisplay(display);
    ASSERT_EQ(SDL_GetWindowFromID(window), nullptr) << "cycle " << cycle << " left its window";
    ASSERT_EQ(host::Memory().liveBlocks, before.liveBlocks) << "cycle " << cycle;
    if (cycle == kSteadyFrom) early = Take();
  }
  Measure last = Take();
  EXPECT_EQ(last.hostBytes, before.liveBytes);
  EXPECT_EQ(Windows(), windowsBefore);
  ExpectSteady("displays", early, last, kDisplayCycles);
}

TEST_F(Soak, TenThousandVideoBitmapsMadeAndFreed) {
  Start({.width = 48, .height = 32});
  plugin.ep().BeginDoubleBuffer(d);
  VideoBitmap* source = Video(12, 10, Filled(12, 10, 0xFF00FF00), 0x1);
  const host::MemoryStats before = host::Memory();
  const std::vector<uint32_t> pixels = Filled(16, 12, 0xC0804020);
  const Matrix2x2 turn = {0.0, -1.0, 1.0, 0.0};
  Measure early;

  for (int cycle = 1; cycle <= kBitmapCycles; ++cycle) {
    int kind = cycle % 5;
    std::vector<TagItem> tags;
    uint32_t flags = 0;
    switch (kind) {
      case 0:  // from pixels with alpha
      case 1:  // the same into a render-target texture
        tags.push_back({kVideoTagSource, reinterpret_cast<uintptr_t>(pixels.data())});
        flags = 0x1;
        break;
      case 2:  // blank, smoothly scaled
        flags = 0x10;
        break;
      case 3:  // copied from another bitmap
        tags.push_back({kVideoTagSource, reinterpret_cast<uintptr_t>(source)});
        flags = 0x2;
        break;
      default:  // copied and turned
        tags.push_back({kVideoTagSource, reinterpret_cast<uintptr_t>(source)});
        tags.push_back({kVideoTagMatrix, reinterpret_cast<uintptr_t>(&turn)});
        tags.push_back({kVideoTagSourceWidth, 12});
        tags.push_back({kVideoTagSourceHeight, 10});
        flags = 0x2;
        break;
    }
    tags.push_back({kVideoTagDisplay, reinterpret_cast<uintptr_t>(d)});
    tags.push_back({0, 0});
    offscreenRender = kind == 1 ? 1 : 0;
    VideoBitmap* bitmap = plugin.ep().AllocVideoBitMap(16, 12, flags, tags.data());
    offscreenRender = 0;
    ASSERT_NE(bitmap, nullptr) << "cycle " << cycle << ": " << SDL_GetError();
    BltBitMapControl control = BlitControl(0, 0, cycle % 40, cycle % 25, 16, 12);
    plugin.ep().BltBitMap(bitmap, d, &control, 0x01);
    if (cycle % 10 == 0) {
      TagItem none[] = {{0, 0}};
      uint32_t* read = plugin.ep().ReadVideoPixels(bitmap, none);
      ASSERT_NE(read, nullptr) << "cycle " << cycle;
      plugin.ep().FreeVideoPixels(read);
    }
    plugin.ep().FreeVideoBitMap(bitmap);
    if (cycle % 100 == 0) {
      EXPECT_EQ(plugin.ep().Flip(d), 0);
    }
    ASSERT_EQ(host::Memory().liveBlocks, before.liveBlocks) << "cycle " << cycle;
    if (cycle == kSteadyFrom) early = Take();
  }
  Measure last = Take();
  EXPECT_EQ(last.hostBytes, before.liveBytes);
  ExpectSteady("video bitmaps", early, last, kBitmapCycles);
}

// The feeds' side of the channel soak: they run on SDL's audio thread with the device locked.
struct Mixing {
  std::mutex mutex;
  std::condition_variable fed;
  long calls = 0;  // guarded by mutex
};

// Plays a ramp; every fifth channel ends its sound early and drains.
int32_t RampFeed(SDL_AudioDeviceID, AudioChannel* channel, void* staging, int32_t frames,
                 void* userData) {
  auto* mixing = static_cast<Mixing*>(userData);
  auto* bytes = static_cast<uint8_t*>(staging);
  size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channel->bytesPerFrame);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
  long call;
  {
    std::lock_guard<std::mutex> lock(mixing->mutex);
    call = ++mixing->calls;
  }
  mixing->fed.notify_all();
  return call % 5 == 0 ? frames / 2 : frames;
}

TEST_F(Soak, HundredThousandChannelsMadeChangedAndFreedWhileTheDeviceMixes) {
  // A real device that mixes a block every millisecond into nowhere.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  Start(nullptr, true);
  SDL_AudioDeviceID device = plugin.ep().OpenAudio();
  ASSERT_NE(device, 0u) << SDL_GetError();
  Mixing mixing;
  // One channel feeds all along, so the mixer calls a feed in every block.
  AudioChannel* steady =
      plugin.ep().AllocAudioChannel(device, 4, 48000, 0, RampFeed, nullptr, &mixing);
  ASSERT_NE(steady, nullptr);
  const host::MemoryStats before = host::Memory();
  constexpr int32_t kFrequencies[] = {48000, 22050, 96000, 0, 11025, -8000, 44100};
  std::deque<AudioChannel*> live;
  Measure early;
  long blocksSeen = 0;

  for (int cycle = 1; cycle <= kChannelCycles; ++cycle) {
    // Seven channels besides the steady one: the oldest goes to make room.
    if (live.size() == kChannelCount - 1) {
      plugin.ep().FreeAudioChannel(device, live.front());
      live.pop_front();
    }
    uint32_t format = static_cast<uint32_t>(cycle % 6);
    AudioChannel* channel = plugin.ep().AllocAudioChannel(device, format, kFrequencies[cycle % 7],
                                                          cycle % 65, RampFeed, nullptr, &mixing);
    ASSERT_NE(channel, nullptr) << "cycle " << cycle;
    TagItem volume[] = {{1, static_cast<uintptr_t>((cycle * 7) % 129)}, {0, 0}};
    EXPECT_EQ(plugin.ep().SetChannelAttributes(device, channel, volume), 0);
    if (!live.empty()) plugin.ep().SetChannelAttributes(device, live.back(), volume);
    live.push_back(channel);

    // Now and then the host waits until the mixer has taken another block, so that mixing and
    // the channel changes interleave all through the run.
    if (cycle % 1000 == 0) {
      std::unique_lock<std::mutex> lock(mixing.mutex);
      long seen = mixing.calls;
      mixing.fed.wait(lock, [&] { return mixing.calls > seen; });
      ++blocksSeen;
    }
    // The seven channels live at cycle 100 and at the last have the same formats.
    if (cycle == kSteadyFrom) early = Take();
  }
  Measure last = Take();
  EXPECT_EQ(last.hostBytes, early.hostBytes);
  for (AudioChannel* channel : live) plugin.ep().FreeAudioChannel(device, channel);
  EXPECT_EQ(host::Memory().liveBlocks, before.liveBlocks);
  plugin.ep().FreeAudioChannel(device, steady);
  plugin.ep().CloseAudio(device);
  long calls;
  {
    std::lock_guard<std::mutex> lock(mixing.mutex);
    calls = mixing.calls;
  }
  std::printf("soak: channels: %ld feed calls on the audio thread, %ld waits for the mixer\n",
              calls, blocksSeen);
  for (const AudioChannel& channel : channelTable) EXPECT_EQ(channel.inUse, 0u);
  ExpectSteady("channels", early, last, kChannelCycles);
}

}  // namespace
