// The host's AllocMem fails at the n-th call, for every n a scenario reaches: each entry point
// must return its failure value and leave nothing behind, neither host memory nor an SDL window.
// The driver raises n until the scenario succeeds, so the last run also tells how many calls the
// scenario makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_channel.h"
#include "host/memory.h"
#include "host/options.h"
#include "render/memory_bitmap.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/drawing_helpers.h"

namespace {

using test::Filled;

// kFailed is the exact failure a scenario promises; kWrongFailure is any other bad result, such as
// null returned with an output already written. Drive accepts only kFailed from a run that did not
// succeed.
enum class Outcome { kSucceeded, kFailed, kWrongFailure };

// A scenario acquires something through the plug-in, judges the result and releases it again
// before returning, so that the memory counts around it can be compared. It must be repeatable,
// since Drive calls it once for each n.
class Faults : public test::ReliabilityTest {
 protected:
  // Runs `scenario` with the n-th allocation failing, n = 1, 2, ... until it succeeds; every
  // failed run must give the failure value and leave host memory and SDL's windows as they were.
  // Returns how many allocation calls the successful run made.
  // `kept` blocks stay allocated after the successful run (a port's slot lives until the plug-in
  // closes).
  size_t Drive(const std::function<Outcome()>& scenario, size_t kept = 0) {
    // Counting starts at 1 because 0 switches the injection off. The bound of 64 ends the loop for
    // a scenario that fails every time.
    for (size_t n = 1; n < 64; ++n) {
      // Taken anew for each run, so a block leaked by one failing allocation is not blamed on the
      // next.
      host::MemoryStats before = host::Memory();
      std::set<Uint32> windows = Windows();
      host::FailAllocationAt(n);
      Outcome outcome = scenario();
      // Switched off before anything is measured or checked, so the failure can only strike inside
      // the scenario.
      host::FailAllocationAt(0);
      host::MemoryStats after = host::Memory();
      if (outcome == Outcome::kSucceeded) {
        // Success means the n-th call was never reached. With two allocations, n = 1 and n = 2
        // fail, n = 3 succeeds and 2 is returned.
        EXPECT_EQ(after.allocations - before.allocations, n - 1)
            << "the successful run made another number of allocation calls";
        EXPECT_EQ(after.liveBlocks, before.liveBlocks + kept) << "the successful run kept memory";
        return n - 1;
      }
      // These are EXPECTs, so one bad n does not hide the later ones; gtest's ASSERT would not
      // compile here either, as the function returns a value.
      EXPECT_EQ(outcome, Outcome::kFailed) << "allocation " << n << ": not the failure value";
      EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "allocation " << n << " failing";
      EXPECT_EQ(after.liveBytes, before.liveBytes) << "allocation " << n << " failing";
      EXPECT_EQ(after.badFrees, 0u);
      // Comparing the sets of windows catches one that was closed by mistake as well as one left
      // open.
      EXPECT_EQ(Windows(), windows) << "allocation " << n << " failing left a window";
    }
    ADD_FAILURE() << "the scenario never succeeded";
    return 0;
  }

  // Every allocation failing from the first on.
  Outcome AllFailing(const std::function<Outcome()>& scenario) {
    // Drive fails a single call and lets later ones through, so a failure path that allocates
    // again would still get its memory there; here it gets none. The outcome is returned unjudged
    // because the right one differs: Require must succeed, the others must fail.
    host::MemoryStats before = host::Memory();
    host::FailAllocationsFrom(1);
    Outcome outcome = scenario();
    host::FailAllocationsFrom(0);
    EXPECT_EQ(host::Memory().liveBlocks, before.liveBlocks);
    return outcome;
  }

  void Report(const char* scenario, size_t calls) {
    std::printf("faults: %s: %zu allocation calls, each failed once and survived\n", scenario,
                calls);
  }
};

// ---- Require ------------------------------------------------------------------------------------

TEST_F(Faults, RequireAllocatesNothingAndSucceedsWithoutMemory) {
  // Init is called directly instead of Start, because Start makes the Require call that is the
  // scenario here.
  ASSERT_EQ(plugin.Init(), 1);
  host::OptionList options;
  options.Number("useaudioadapter", 1)
      .Number("usebitmapadapter", 1)
      .Text("renderdriver", "software");
  size_t calls = Drive([&] {
    // No failure is acceptable, so kFailed is never returned. Drive therefore has to succeed at n
    // = 1 and give 0 calls.
    return plugin.Require({&options}) == 0 ? Outcome::kSucceeded : Outcome::kWrongFailure;
  });
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(AllFailing([&] {
              return plugin.Require({&options}) == 0 ? Outcome::kSucceeded : Outcome::kWrongFailure;
            }),
            Outcome::kSucceeded);
  Report("require", calls);
}

// ---- Displays -----------------------------------------------------------------------------------

struct DisplayCase {
  const char* name;
  test::DisplayParams params;
};

class DisplayFaults : public Faults, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayFaults, OpenDisplayGivesNullAndLeavesNothing) {
  // Without parameters Start opens no display, so the window and blocks of each run belong to the
  // scenario alone.
  Start(nullptr);
  // Lives outside the lambda because the tag list carries its address; each run resets it to 0, so
  // a value left by an earlier run cannot be mistaken for a new one.
  uint32_t done = 0;
  auto open = [&] {
    done = 0;
    std::vector<TagItem> tags = test::DisplayTags(
        GetParam().params, {{kDisplayTagDone1, reinterpret_cast<uintptr_t>(&done)}});
    const test::DisplayParams& p = GetParam().params;
    DisplayRecord* opened =
        plugin.ep().OpenDisplay(p.title, p.x, p.y, p.width, p.height, p.flags, tags.data());
    // Null alone is not enough: the caller's variable must not have been written when the display
    // failed to open.
    if (opened == nullptr) return done == 0 ? Outcome::kFailed : Outcome::kWrongFailure;
    plugin.ep().CloseDisplay(opened);
    return Outcome::kSucceeded;
  };
  size_t calls = Drive(open);
  // The number is the same for each kind below, so scaling, full screen or a title that needs
  // converting must not add a host allocation.
  EXPECT_EQ(calls, 2u) << "the record and the pixel buffer";
  EXPECT_EQ(AllFailing(open), Outcome::kFailed);
  Report((std::string("open display, ") + GetParam().name).c_str(), calls);
}

// The last title ends in the byte 0xE9, a Latin-1 letter that is not valid UTF-8 by itself.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DisplayFaults,
    ::testing::Values(
        DisplayCase{"Windowed", {.width = 32, .height = 24}},
        DisplayCase{
            "Scaled",
            {.width = 64, .height = 48, .bufferWidth = 32, .bufferHeight = 24, .linearScaling = 1}},
        DisplayCase{"FullScreen", {.width = 640, .height = 480, .flags = 0x400}},
        DisplayCase{"Latin1Title", {.width = 32, .height = 24, .title = "caf\xe9"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Drive does not fit here, as it demands unchanged memory after a failure, while a failed change
// gives up the old buffer. The display stays open without pixels until a later change succeeds.
TEST_F(Faults, ChangeBufferSizeGives1000AndALaterChangeRestoresTheDisplay) {
  Start({.width = 32, .height = 24});
  host::MemoryStats before = host::Memory();
  host::FailAllocationAt(1);
  EXPECT_EQ(plugin.ep().ChangeBufferSize(d, 40, 30), kErrNoMemory);
  host::FailAllocationAt(0);
  EXPECT_EQ(d->pixels, nullptr);
  EXPECT_EQ(d->frameTexture, nullptr);
  EXPECT_EQ(host::Memory().liveBlocks, before.liveBlocks - 1) << "the old buffer is gone";
  // Drawing and presenting a display without a buffer do nothing.
  plugin.ep().RectFill(d, 0, 0, 8, 8, 0xFFFFFFFF, 0);
  plugin.ep().Flip(d);
  // The same call as the one that failed, now with injection off; the block count returns to its
  // first value because one new buffer replaces the one lost.
  EXPECT_EQ(plugin.ep().ChangeBufferSize(d, 40, 30), 0);
  EXPECT_EQ(host::Memory().liveBlocks, before.liveBlocks);
}

// ---- Monitor lists ------------------------------------------------------------------------------

TEST_F(Faults, MonitorListsGive1000AndLeaveTheirAnswerUntouched) {
  Start(nullptr);
  for (int32_t type : {0, 1}) {
    // A marker that is never dereferenced. It tells an answer left alone from one set to null,
    // which starting from null could not.
    void* const untouched = reinterpret_cast<void*>(0x5151);
    auto list = [&] {
      void* out = untouched;
      int32_t result = plugin.ep().GetMonitorInfo(type, 0, &out);
      if (result == kErrNoMemory)
        return out == untouched ? Outcome::kFailed : Outcome::kWrongFailure;
      // Any error other than kErrNoMemory ends here, as does a success that left the marker in
      // place.
      if (result != 0 || out == untouched) return Outcome::kWrongFailure;
      plugin.ep().FreeMonitorInfo(type, out);
      return Outcome::kSucceeded;
    };
    size_t calls = Drive(list);
    EXPECT_EQ(calls, 1u);
    Report(type == 0 ? "monitor list" : "screen mode list", calls);
  }
}

// ---- Video bitmaps ------------------------------------------------------------------------------

struct VideoCase {
  const char* name;
  uint32_t flags;
  bool pixels;   // tag 1 names pixels (else a blank bitmap, or the source with flag 0x2)
  bool target;   // offscreen rendering on
  bool matrix;   // tag 5 with a turn (flag 0x2)
  size_t calls;  // allocation calls of a successful run
};

class VideoFaults : public Faults, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(VideoFaults, AllocVideoBitMapGivesNullAndLeavesNothing) {
  const VideoCase& c = GetParam();
  Start({.width = 32, .height = 24});
  // Made before Drive takes its first count, so it does not show up as a leak; the fixture frees
  // it in TearDown. Only the cases with flag 0x2 use it.
  VideoBitmap* source = Video(6, 4, Filled(6, 4, 0xFF00FF00));
  std::vector<uint32_t> pixels = Filled(10, 8, 0xFFFF0000);
  Matrix2x2 turn = {0.0, -1.0, 1.0, 0.0};
  std::vector<TagItem> tags;
  // The same tag carries either a bitmap or raw pixel words, and the flag says which, so the two
  // must be chosen together. Blank cases add neither.
  if ((c.flags & kVideoFlagFromVideo) != 0)
    tags.push_back({kVideoTagSource, reinterpret_cast<uintptr_t>(source)});
  else if (c.pixels)
    tags.push_back({kVideoTagSource, reinterpret_cast<uintptr_t>(pixels.data())});
  if (c.matrix) {
    tags.push_back({kVideoTagMatrix, reinterpret_cast<uintptr_t>(&turn)});
    tags.push_back({kVideoTagSourceWidth, 6});
    tags.push_back({kVideoTagSourceHeight, 4});
  }
  tags.push_back({kVideoTagDisplay, reinterpret_cast<uintptr_t>(d)});
  // The zero tag ends the list and must stay last; the vector, the pixels and the matrix must
  // outlive every call of the lambda.
  tags.push_back({0, 0});
  // SDL_GetHint gives null for a hint that was never set, and a std::string cannot be built from
  // null, so the hint needs a value before the scenario runs.
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", scaleQuality);
  auto alloc = [&] {
    // A global switch, turned on for this one call and off again before any return, so that no
    // other allocation sees it.
    offscreenRender = c.target ? 1 : 0;
    VideoBitmap* bitmap = plugin.ep().AllocVideoBitMap(10, 8, c.flags, tags.data());
    offscreenRender = 0;
    bool hintBack = std::string(SDL_GetHint("SDL_RENDER_SCALE_QUALITY")) == scaleQuality;
    // A failed allocation must also have put the scaling hint back to the value it had before the
    // call.
    if (bitmap == nullptr) return hintBack ? Outcome::kFailed : Outcome::kWrongFailure;
    plugin.ep().FreeVideoBitMap(bitmap);
    return Outcome::kSucceeded;
  };
  size_t calls = Drive(alloc);
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(AllFailing(alloc), Outcome::kFailed);
  Report((std::string("allocate video bitmap, ") + c.name).c_str(), calls);
}

// The last number is the expected call count: blank bitmaps need 2, those made from pixels or
// another bitmap 1, even when turned.
INSTANTIATE_TEST_SUITE_P(Kinds, VideoFaults,
                         ::testing::Values(VideoCase{"FromPixels", 0x1, true, false, false, 1},
                                           VideoCase{"Blank", 0x0, false, false, false, 2},
                                           VideoCase{"BlankSmooth", 0x10, false, false, false, 2},
                                           VideoCase{"Offscreen", 0x1, true, true, false, 1},
                                           VideoCase{"FromVideo", 0x2, false, false, false, 1},
                                           VideoCase{"FromVideoTurned", 0x12, false, false, true,
                                                     1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, ReadVideoPixelsGivesNullAndLeavesNothing) {
  Start({.width = 32, .height = 24});
  for (bool target : {false, true}) {
    VideoBitmap* bitmap = Video(5, 3, Filled(5, 3, 0xFF123456), 0, target);
    uint32_t format = 0;
    TagItem tags[] = {{2, reinterpret_cast<uintptr_t>(&format)}, {0, 0}};
    auto read = [&] {
      format = 0;
      uint32_t* pixels = plugin.ep().ReadVideoPixels(bitmap, tags);
      if (pixels == nullptr) return format == 0 ? Outcome::kFailed : Outcome::kWrongFailure;
      // Index 14 is the last of 5 by 3 pixels (2*5+4), so a read-back that stops short is noticed.
      bool right = pixels[14] == 0xFF123456 && format == 10;
      plugin.ep().FreeVideoPixels(pixels);
      return right ? Outcome::kSucceeded : Outcome::kWrongFailure;
    };
    size_t calls = Drive(read);
    EXPECT_EQ(calls, 1u);
    // A failed read-back of a static texture puts the display's own target back.
    if (!target) {
      EXPECT_EQ(d->currentTarget, d->backBuffer);
    }
    Report(target ? "read video pixels, render target" : "read video pixels, static", calls);
  }
}

// ---- Memory bitmaps -----------------------------------------------------------------------------

struct MemoryCase {
  const char* name;
  int32_t type;
  uint32_t flags;
  bool data;
};

class MemoryFaults : public Faults, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryFaults, AllocBitMapGivesNullAndLeavesNothing) {
  const MemoryCase& c = GetParam();
  Start(nullptr);
  // Nine rows of 64 bytes, 576 in all, as the row-length tag says; the 9 must match the height
  // passed to AllocBitMap.
  std::vector<uint8_t> data(64 * 9, 0x5A);
  TagItem tags[] = {{kSoftBitmapTagData, reinterpret_cast<uintptr_t>(data.data())},
                    {kSoftBitmapTagBytesPerRow, 64},
                    {0, 0}};
  auto alloc = [&] {
    SoftBitmap* bitmap = plugin.ep().AllocBitMap(c.type, 33, 9, c.flags, c.data ? tags : nullptr);
    if (bitmap == nullptr) return Outcome::kFailed;
    plugin.ep().FreeBitMap(bitmap);
    return Outcome::kSucceeded;
  };
  size_t calls = Drive(alloc);
  EXPECT_EQ(calls, 2u) << "the record and the pixels";
  EXPECT_EQ(AllFailing(alloc), Outcome::kFailed);
  Report((std::string("memory bitmap, ") + c.name).c_str(), calls);
}

// The cases with data expect the same 2 calls as those without.
INSTANTIATE_TEST_SUITE_P(Kinds, MemoryFaults,
                         ::testing::Values(MemoryCase{"Argb", 0, 0, false},
                                           MemoryCase{"PensCleared", 1, 0x1, false},
                                           MemoryCase{"BitsWithData", 2, 0, true},
                                           MemoryCase{"Pens3Cleared", 3, 0x1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Input commands -----------------------------------------------------------------------------

TEST_F(Faults, FirstInputCommandGives1405AndTheNextOneOpensThePort) {
  Start(nullptr);
  // A virtual stick gives the script a device with a known answer: the 3 buttons set here are the
  // 3 it asserts.
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  desc.naxes = 2;
  desc.nbuttons = 3;
  desc.name = "fault stick";
  ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
  StartScript({});
  auto command = [&] {
    std::string error;
    int code = 0;
    // A failed Lua assert raises a string, for which Run leaves code at 0, so a wrong button count
    // ends as kWrongFailure and not as the port error.
    if (Run("assert(sdl.GetNumButtons(0) == 3)", &error, &code)) return Outcome::kSucceeded;
    return code == kErrPortNotOpened ? Outcome::kFailed : Outcome::kWrongFailure;
  };
  // The run with n = 1 fails and leaves the port closed; n = 2 opens it and keeps one block. From
  // then on the command no longer starts from a closed port, so it cannot be driven again in this
  // test.
  size_t calls = Drive(command, 1);
  EXPECT_EQ(calls, 1u) << "the port's slot";
  Report("first input command", calls);
}

// ---- Audio channels -----------------------------------------------------------------------------

int32_t QuietFeed(SDL_AudioDeviceID, AudioChannel*, void*, int32_t frames, void*) {
  // Claims to have supplied every frame asked for without writing any.
  return frames;
}

TEST_F(Faults, AllocAudioChannelGivesNullAndLeavesTheSlotFree) {
  Start(nullptr, true);
  SDL_AudioDeviceID device = plugin.ep().OpenAudio();
  ASSERT_NE(device, 0u) << SDL_GetError();
  for (uint32_t format : {0u, 5u}) {
    auto alloc = [&] {
      AudioChannel* channel =
          plugin.ep().AllocAudioChannel(device, format, 22050, 64, QuietFeed, nullptr, nullptr);
      // No other channel is open, so the first table entry is the one a failed call would have
      // taken; still marked in use, it would be lost to later channels.
      if (channel == nullptr)
        return channelTable[0].inUse == 0 ? Outcome::kFailed : Outcome::kWrongFailure;
      plugin.ep().FreeAudioChannel(device, channel);
      return Outcome::kSucceeded;
    };
    size_t calls = Drive(alloc);
    EXPECT_EQ(calls, 2u) << "the ring and the staging buffer";
    EXPECT_EQ(AllFailing(alloc), Outcome::kFailed);
    Report(format == 0 ? "audio channel, 8-bit mono" : "audio channel, 16-bit stereo", calls);
  }
  // Opened once for both formats, so it is closed only after each run has freed its channel.
  plugin.ep().CloseAudio(device);
}

}  // namespace
