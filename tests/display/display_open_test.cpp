// Opening, closing and resizing displays, and finding them from SDL window ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display_record.h"
#include "host/events.h"
#include "host/memory.h"
#include "host/runtime.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "render/render_target.h"
#include "tests/support/display_helpers.h"

namespace {

using host::OptionList;
using test::DisplayParams;
using test::OpenTestDisplay;
using test::PluginTest;

// The dummy video driver's only monitor.
constexpr int kDesktopWidth = 1024;
// The flag cases compare window sizes with this desktop and derive scales from it, so they depend
// on the driver reporting exactly 1024 by 768.
constexpr int kDesktopHeight = 768;
// Kind 3 of the host's callbacks says whether host text is UTF-8.
constexpr int32_t kCallbackTextUtf8 = 3;

// Counts the SDL windows that exist, whoever made them.
int CountSdlWindows() {
  // SDL returns null for an id without a window, so probing the ids finds windows the plugin has
  // no record of. Ids from 256 upwards are not looked at.
  int count = 0;
  for (uint32_t id = 1; id < 256; ++id)
    if (SDL_GetWindowFromID(id) != nullptr) ++count;
  return count;
}

TEST_F(PluginTest, WindowedDisplayOpensHiddenAndFirstShowsBlack) {
  ASSERT_EQ(plugin.Require(), 0);
  int marker = 0;
  DisplayRecord* d = OpenTestDisplay(
      plugin,
      {.width = 64, .height = 48, .bufferWidth = 32, .bufferHeight = 24, .hostDisplay = &marker});
  ASSERT_NE(d, nullptr);

  EXPECT_EQ(displayList, d);
  EXPECT_EQ(d->next, nullptr);
  EXPECT_EQ(d->hostDisplay, &marker);
  EXPECT_EQ(d->width, 64);
  EXPECT_EQ(d->height, 48);
  EXPECT_EQ(d->bufferWidth, 32);
  EXPECT_EQ(d->bufferHeight, 24);
  // The buffer is half the window's size and the scale is still 1.0: it relates the display's size
  // to the real window, not to the buffer.
  EXPECT_EQ(d->scaleX, 1.0);
  EXPECT_EQ(d->scaleY, 1.0);
  // Opening makes no back buffer; one comes into being later, when a scaled display is flipped.
  EXPECT_EQ(d->backBuffer, nullptr);
  EXPECT_EQ(d->currentTarget, nullptr);
  EXPECT_EQ(d->doubleBuffer, 0u);
  // Made hidden, shown once the first frame is there.
  EXPECT_EQ(d->windowFlags, static_cast<uint32_t>(SDL_WINDOW_HIDDEN));
  EXPECT_TRUE(SDL_GetWindowFlags(d->window) & SDL_WINDOW_SHOWN);
  // The window carries a pointer back to its record under this key.
  EXPECT_EQ(SDL_GetWindowData(d->window, "sdlw"), d);

  Uint32 format = 0;
  int access = 0, w = 0, h = 0;
  ASSERT_EQ(SDL_QueryTexture(d->frameTexture, &format, &access, &w, &h), 0);
  EXPECT_EQ(format, static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888));
  EXPECT_EQ(access, SDL_TEXTUREACCESS_STREAMING);
  // The texture has the size of the buffer, not of the window; showing it stretches 32 by 24 to 64
  // by 48.
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);

  // The buffer starts with all bytes zero, alpha included, yet the window shows opaque black,
  // 0xFF000000.
  for (int i = 0; i < 32 * 24; ++i) ASSERT_EQ(d->pixels[i], 0u) << "pixel " << i;
  test::Image shown = test::ReadPixels(d);
  ASSERT_EQ(shown.width, 64);
  ASSERT_EQ(shown.height, 48);
  for (uint32_t pixel : shown.pixels) ASSERT_EQ(pixel, 0xFF000000u);

  EXPECT_EQ(plugin.ep().CloseDisplay(d), 0);
  EXPECT_EQ(displayList, nullptr);
}

struct WindowFlagCase {
  const char* name;
  uint32_t flags;
  int32_t x, y, width, height;
  int desktopFullscreen;  // option "usedesktopfullscreen"
  uint32_t windowFlags;   // flags the window was made with
  double scaleX, scaleY;
};

class WindowFlags : public PluginTest, public ::testing::WithParamInterface<WindowFlagCase> {};

TEST_P(WindowFlags, FollowTheDisplayFlagsAndTheDesktop) {
  const WindowFlagCase& c = GetParam();
  OptionList options;
  options.Number("usedesktopfullscreen", c.desktopFullscreen);
  ASSERT_EQ(plugin.Require({&options}), 0);
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = c.width,
                                              .height = c.height,
                                              .bufferWidth = 16,
                                              .bufferHeight = 16,
                                              .flags = c.flags,
                                              .x = c.x,
                                              .y = c.y});
  ASSERT_NE(d, nullptr);
  // The record keeps the flags the window was created with, including the hidden bit 0x8, although
  // the window has been shown since. The live flags are therefore compared by group below.
  EXPECT_EQ(d->windowFlags, c.windowFlags);
  uint32_t actual = SDL_GetWindowFlags(d->window);
  // SDL's desktop fullscreen mask also contains the plain fullscreen bit, so this tells windowed,
  // fullscreen and desktop fullscreen apart.
  EXPECT_EQ(actual & SDL_WINDOW_FULLSCREEN_DESKTOP, c.windowFlags & SDL_WINDOW_FULLSCREEN_DESKTOP);
  EXPECT_EQ(actual & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE),
            c.windowFlags & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE));
  EXPECT_TRUE(actual & SDL_WINDOW_SHOWN);
  EXPECT_DOUBLE_EQ(d->scaleX, c.scaleX);
  EXPECT_DOUBLE_EQ(d->scaleY, c.scaleY);
  plugin.ep().CloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFlags,
    ::testing::Values(
        WindowFlagCase{"Windowed", 0, 10, 10, 64, 48, 0, 0x8, 1.0, 1.0},
        WindowFlagCase{"Sizeable", 0x2, 10, 10, 64, 48, 0, 0x28, 1.0, 1.0},
        WindowFlagCase{"OtherBitsIgnored", 0x4 | 0x100, 10, 10, 64, 48, 0, 0x8, 1.0, 1.0},
        WindowFlagCase{"Borderless", 0x1, 10, 10, 64, 48, 0, 0x18, 1.0, 1.0},
        WindowFlagCase{"BorderlessSizeable", 0x3, 10, 10, 64, 48, 0, 0x38, 1.0, 1.0},
        WindowFlagCase{"BorderlessDesktopSizeAtOrigin", 0x1, 0, 0, kDesktopWidth, kDesktopHeight, 0,
                       0x1001, 1.0, 1.0},
        WindowFlagCase{"BorderlessDesktopSizeOneBelowOrigin", 0x1, 0, 1, kDesktopWidth,
                       kDesktopHeight, 0, 0x18, 1.0, 1.0},
        WindowFlagCase{"BorderlessSmallerAtOrigin", 0x1, 0, 0, 640, 480, 0, 0x18, 1.0, 1.0},
        WindowFlagCase{"Fullscreen", 0x400, 0, 0, 640, 480, 0, 0x1, 1.0, 1.0},
        WindowFlagCase{"FullscreenDesktop", 0x400, 0, 0, 512, 384, 1, 0x1001, 0.5, 0.5},
        WindowFlagCase{"FullscreenDesktopUnevenScale", 0x400 | 0x1, 0, 0, 640, 256, 1, 0x1001,
                       640.0 / kDesktopWidth, 256.0 / kDesktopHeight}),
    [](const ::testing::TestParamInfo<WindowFlagCase>& info) { return info.param.name; });

struct ScreenSaverCase {
  const char* name;
  uint32_t flags;
  int32_t width, height;
  bool enabledAfter;
};

class ScreenSaver : public PluginTest, public ::testing::WithParamInterface<ScreenSaverCase> {};

TEST_P(ScreenSaver, IsKeptOffOnlyWhenAsked) {
  ASSERT_EQ(plugin.Require(), 0);
  // SDL can start with the screen saver disabled, so it is enabled first. Otherwise the windowed
  // case, which expects it to stay on, would depend on that default.
  SDL_EnableScreenSaver();
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = GetParam().width,
                                              .height = GetParam().height,
                                              .bufferWidth = 8,
                                              .bufferHeight = 8,
                                              .flags = GetParam().flags,
                                              .x = 0,
                                              .y = 0});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SDL_IsScreenSaverEnabled() == SDL_TRUE, GetParam().enabledAfter);
  plugin.ep().CloseDisplay(d);
}

// Flag 0x800 asks for the screen saver to be kept off, and it works the same for a plain window,
// fullscreen and a borderless display that covers the desktop.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenSaver,
    ::testing::Values(ScreenSaverCase{"Windowed", 0, 64, 48, true},
                      ScreenSaverCase{"WindowedKeptOff", 0x800, 64, 48, false},
                      ScreenSaverCase{"FullscreenKeptOff", 0x400 | 0x800, 64, 48, false},
                      ScreenSaverCase{"BorderlessDesktopKeptOff", 0x1 | 0x800, kDesktopWidth,
                                      kDesktopHeight, false}),
    [](const ::testing::TestParamInfo<ScreenSaverCase>& info) { return info.param.name; });

// Tags 1, 2 and 5 each appear twice with different values, so the record shows which occurrence
// was used. Tag 12 turns linear scaling on.
TEST_F(PluginTest, LastOccurrenceOfATagWinsAndLinearScalingIsKept) {
  ASSERT_EQ(plugin.Require(), 0);
  int first = 0, second = 0;
  const TagItem tags[] = {{1, 100}, {2, 100}, {5, reinterpret_cast<uintptr_t>(&first)},
                          {1, 20},  {2, 10},  {5, reinterpret_cast<uintptr_t>(&second)},
                          {12, 1},  {0, 0}};
  DisplayRecord* d = plugin.ep().OpenDisplay("t", 10, 10, 64, 48, 0, tags);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->bufferWidth, 20);
  EXPECT_EQ(d->bufferHeight, 10);
  EXPECT_EQ(d->hostDisplay, &second);
  EXPECT_EQ(d->linearScaling, 1u);
  // The frame texture filters linearly; the hint is back at the configured quality.
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  ASSERT_EQ(SDL_GetTextureScaleMode(d->frameTexture, &mode), 0);
  EXPECT_EQ(mode, SDL_ScaleModeLinear);
  // SDL reads this hint when a texture is created, so it has to be switched for the frame texture
  // and then put back. Left at linear, it would also apply to textures made later.
  EXPECT_STREQ(SDL_GetHint("SDL_RENDER_SCALE_QUALITY"), scaleQuality);
  plugin.ep().CloseDisplay(d);
}

// Tag 3 is given twice with different addresses and both words are written, unlike the size tags,
// where the last one replaces the earlier. The failing and the successful call share one list, so
// the zeros after the first show that a refused open writes none of them.
TEST_F(PluginTest, DoneWordsAreWrittenOnSuccessOnly) {
  ASSERT_EQ(plugin.Require(), 0);
  uint32_t done1 = 0, done2 = 0, done3 = 0;
  std::vector<TagItem> tags =
      test::DisplayTags({.width = 32, .height = 32}, {{3, reinterpret_cast<uintptr_t>(&done1)},
                                                      {4, reinterpret_cast<uintptr_t>(&done2)},
                                                      {3, reinterpret_cast<uintptr_t>(&done3)}});
  // Too large a window: SDL refuses it.
  EXPECT_EQ(plugin.ep().OpenDisplay("t", 10, 10, 20000, 32, 0, tags.data()), nullptr);
  EXPECT_EQ(done1 + done2 + done3, 0u);

  DisplayRecord* d = plugin.ep().OpenDisplay("t", 10, 10, 32, 32, 0, tags.data());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(done1, 1u);
  EXPECT_EQ(done2, 1u);
  EXPECT_EQ(done3, 1u);
  plugin.ep().CloseDisplay(d);
}

struct OpenFailureCase {
  const char* name;
  bool offscreen;         // the offscreen driver with its OpenGL renderer instead of the dummy one
  int32_t width, height;  // the window
  int32_t bufferWidth, bufferHeight;
  // Counted from the moment it is armed, just before OpenDisplay: 1 hits the record, 2 the pixel
  // buffer.
  size_t failAllocation;  // the n-th host allocation of OpenDisplay fails; 0 none
  bool noTags;
  bool emptyTags;
};

class OpenFailures : public PluginTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// Whatever step fails, the result is null and everything made before that step is undone: the host
// memory, the SDL window, the list entry and the done word, which stays 0.
TEST_P(OpenFailures, LeaveNothingBehind) {
  const OpenFailureCase& c = GetParam();
  // Comes before Require, because SDL settles on a video driver when its video part starts.
  if (c.offscreen) test::UseOffscreenVideo();
  ASSERT_EQ(plugin.Require(), 0);
  // The baselines are taken after the plugin is loaded, so what the plugin itself holds does not
  // count as left behind.
  int windowsBefore = CountSdlWindows();
  host::MemoryStats before = host::Memory();

  uint32_t done = 0;
  std::vector<TagItem> tags = test::DisplayTags({.width = c.width,
                                                 .height = c.height,
                                                 .bufferWidth = c.bufferWidth,
                                                 .bufferHeight = c.bufferHeight},
                                                {{3, reinterpret_cast<uintptr_t>(&done)}});
  // Writes the zero straight into the first two tags, the buffer's width and height, so
  // OpenDisplay gets a real 0 whatever DisplayTags makes of a size of 0.
  if (c.bufferWidth == 0) tags[0].value = 0;
  if (c.bufferHeight == 0) tags[1].value = 0;
  const TagItem emptyTags[] = {{0, 0}};
  const TagItem* list = c.noTags ? nullptr : c.emptyTags ? emptyTags : tags.data();
  if (c.failAllocation != 0) host::FailAllocationAt(c.failAllocation);

  EXPECT_EQ(plugin.ep().OpenDisplay("t", 10, 10, c.width, c.height, 0, list), nullptr);
  // Disarms the failure, so that it cannot strike a later allocation if OpenDisplay gave up before
  // reaching it.
  host::FailAllocationAt(0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(displayList, nullptr);
  EXPECT_EQ(CountSdlWindows(), windowsBefore);
  host::MemoryStats after = host::Memory();
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_EQ(after.badFrees, 0u);
}

// The large sizes aim at the byte count. 65536 * 65536 pixels are 2^32, which would be 0 in 32
// bits and look like a tiny buffer. 0x7FFFFFFF * 2 pixels of 4 bytes come to 2^34 - 8 bytes. The
// other cases stop at the tags, at one of the two allocations, at the window or at the texture.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        OpenFailureCase{"NoTagList", false, 32, 32, 32, 32, 0, true, false},
        OpenFailureCase{"EmptyTagList", false, 32, 32, 32, 32, 0, false, true},
        OpenFailureCase{"ZeroBufferWidth", false, 32, 32, 0, 32, 0, false, false},
        OpenFailureCase{"ZeroBufferHeight", false, 32, 32, 32, 0, 0, false, false},
        OpenFailureCase{"NegativeBufferWidth", false, 32, 32, -4, 32, 0, false, false},
        OpenFailureCase{"NegativeBufferHeight", false, 32, 32, 32, -1, 0, false, false},
        OpenFailureCase{"ByteCountOverflows", false, 32, 32, 65536, 65536, 0, false, false},
        OpenFailureCase{"ByteCountBeyondOneBlock", false, 32, 32, 0x7FFFFFFF, 2, 0, false, false},
        OpenFailureCase{"NoMemoryForTheRecord", false, 32, 32, 32, 32, 1, false, false},
        OpenFailureCase{"NoMemoryForThePixels", false, 32, 32, 32, 32, 2, false, false},
        OpenFailureCase{"NoWindow", false, 20000, 32, 32, 32, 0, false, false},
        // The OpenGL renderer of the offscreen driver makes no texture wider than 16384.
        OpenFailureCase{"NoFrameTexture", true, 32, 32, 16385, 1, 0, false, false}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });

struct TitleCase {
  const char* name;
  const char* title;
  uint32_t hostTextUtf8;
  bool conversionFails;
  size_t conversions;
  const char* windowTitle;
};

class Titles : public PluginTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, AreConvertedOnlyWhenNotAsciiAndHostTextIsLatin1) {
  const TitleCase& c = GetParam();
  ASSERT_EQ(plugin.Require(), 0);
  // The encoding is set through the host's callback, and the check that follows confirms that the
  // plugin's own flag took it over before any title depends on it.
  host::NotifyCallbacks(kCallbackTextUtf8, c.hostTextUtf8);
  ASSERT_EQ(hostTextUtf8, c.hostTextUtf8);
  host::FailConversions(c.conversionFails);
  std::vector<TagItem> tags = test::DisplayTags({.width = 16, .height = 16});
  DisplayRecord* d = plugin.ep().OpenDisplay(c.title, 10, 10, 16, 16, 0, tags.data());
  // Switched off before the first assertion, so a failed open does not leave conversions failing.
  host::FailConversions(false);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(d->window), c.windowTitle);
  // Compared as a total, not as a difference, so this needs a counter that is at 0 when the test
  // begins.
  EXPECT_EQ(host::Texts().conversions, c.conversions);
  EXPECT_EQ(host::Texts().liveStrings, 0u);
  EXPECT_EQ(host::Texts().badFrees, 0u);
  plugin.ep().CloseDisplay(d);
}

// Latin-1 0xE9 becomes C3 A9 and 0xFF becomes C3 BF. A refused conversion does not stop the
// display from opening; it gets the unconverted bytes as its title and nothing is counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Titles,
    ::testing::Values(TitleCase{"Ascii", "Plain title", 0, false, 0, "Plain title"},
                      TitleCase{"Empty", "", 0, false, 0, ""},
                      TitleCase{"Latin1", "Caf\xE9 \xFF", 0, false, 1, "Caf\xC3\xA9 \xC3\xBF"},
                      TitleCase{"AlreadyUtf8", "Caf\xC3\xA9", 1, false, 0, "Caf\xC3\xA9"},
                      TitleCase{"ConversionRefused", "Caf\xE9", 0, true, 0, "Caf\xE9"}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return info.param.name; });

// The new texture must keep the linear filtering the display was opened with, and the quality hint
// must again be back at its configured value afterwards.
TEST_F(PluginTest, ChangeBufferSizeMakesANewBufferAndTexture) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = 64, .height = 48, .linearScaling = 1});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(plugin.ep().ChangeBufferSize(d, 40, 30), 0);
  EXPECT_EQ(d->bufferWidth, 40);
  EXPECT_EQ(d->bufferHeight, 30);
  ASSERT_NE(d->pixels, nullptr);
  int w = 0, h = 0;
  ASSERT_EQ(SDL_QueryTexture(d->frameTexture, nullptr, nullptr, &w, &h), 0);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  SDL_GetTextureScaleMode(d->frameTexture, &mode);
  EXPECT_EQ(mode, SDL_ScaleModeLinear);
  EXPECT_STREQ(SDL_GetHint("SDL_RENDER_SCALE_QUALITY"), scaleQuality);
  // One record and one pixel buffer of the new size.
  EXPECT_EQ(host::Memory().liveBlocks, 2u);
  // The new pixels take 40 * 30 * 4 = 4800 bytes. The 12288 bytes of the old 64 by 48 buffer must
  // be gone, or the sum would not match.
  EXPECT_EQ(host::Memory().liveBytes, sizeof(DisplayRecord) + 40 * 30 * 4);
  // The whole new buffer can be shown.
  for (int i = 0; i < 40 * 30; ++i) d->pixels[i] = 0xFF00FF00;
  RefreshFrame(d, 0, 0, 40, 30, 1, 1);
  // The window is still 64 by 48, so its last pixel shows the last of the 40 by 30 buffer. The
  // buffer has a single colour, so linear filtering cannot blend in another value.
  EXPECT_EQ(test::ReadPixels(d).At(63, 47), 0xFF00FF00u);
  plugin.ep().CloseDisplay(d);
}

struct BufferFailureCase {
  const char* name;
  bool offscreen;  // the offscreen driver with its OpenGL renderer instead of the dummy one
  int32_t width, height;
  size_t failAllocation;
  bool textureError;  // errTexture rather than 1000
};

class BufferFailures : public PluginTest,
                       public ::testing::WithParamInterface<BufferFailureCase> {};

// The old buffer and texture are given up before the new ones exist, so a failure leaves the
// display with neither. It stays open and usable, and a later successful change gives it a buffer
// again.
TEST_P(BufferFailures, LeaveTheDisplayWithoutBufferUntilAChangeSucceeds) {
  const BufferFailureCase& c = GetParam();
  if (c.offscreen) test::UseOffscreenVideo();
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = 64, .height = 48});
  ASSERT_NE(d, nullptr);

  // The record already exists, so the first allocation inside ChangeBufferSize is the pixel
  // buffer.
  if (c.failAllocation != 0) host::FailAllocationAt(c.failAllocation);
  int32_t result = plugin.ep().ChangeBufferSize(d, c.width, c.height);
  host::FailAllocationAt(0);
  EXPECT_EQ(result, c.textureError ? errTexture : kErrNoMemory);
  // The two codes must differ, or the comparison above could not tell a texture failure from lack
  // of memory.
  EXPECT_NE(errTexture, kErrNoMemory);
  // Both are null even if just the texture failed, so there is no half state with pixels but no
  // texture. The size fields, however, still show the old 64 by 48 and do not prove that a buffer
  // exists.
  EXPECT_EQ(d->pixels, nullptr);
  EXPECT_EQ(d->frameTexture, nullptr);
  EXPECT_EQ(d->bufferWidth, 64);
  EXPECT_EQ(d->bufferHeight, 48);
  EXPECT_EQ(host::Memory().liveBlocks, 1u) << "only the record is left";

  // Refreshing a display without buffer touches nothing.
  RefreshFrame(d, 0, 0, 64, 48, 1, 1);
  RefreshFrame(d, 3, 3, 5, 5, 0, 0);

  EXPECT_EQ(plugin.ep().ChangeBufferSize(d, 16, 8), 0);
  EXPECT_EQ(d->bufferWidth, 16);
  EXPECT_EQ(d->bufferHeight, 8);
  EXPECT_NE(d->pixels, nullptr);
  EXPECT_NE(d->frameTexture, nullptr);
  plugin.ep().CloseDisplay(d);
}

// A width of 0 passes the memory step and fails at the texture, hence the other error code. In the
// overflow case 2^30 * 2^30 * 4 is 2^62 bytes, which cut to 32 bits would be 0. 16385 is one more
// than the offscreen renderer's widest texture.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferFailures,
    ::testing::Values(BufferFailureCase{"NoMemory", false, 32, 32, 1, false},
                      BufferFailureCase{"Negative", false, -32, 32, 0, false},
                      BufferFailureCase{"Overflow", false, 0x40000000, 0x40000000, 0, false},
                      BufferFailureCase{"ZeroWidthTexture", false, 0, 32, 0, true},
                      BufferFailureCase{"TooWideForTheRenderer", true, 16385, 2, 0, true}),
    [](const ::testing::TestParamInfo<BufferFailureCase>& info) { return info.param.name; });

TEST_F(PluginTest, CloseDisplayUnlinksAnyRecordAndIgnoresStrangers) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* a = OpenTestDisplay(plugin);
  DisplayRecord* b = OpenTestDisplay(plugin);
  DisplayRecord* c = OpenTestDisplay(plugin);
  ASSERT_TRUE(a && b && c);
  // Displays are appended, so the list runs in the order of opening and its head stays the oldest.
  EXPECT_EQ(displayList, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  // Read now, because the record and its window are gone once b is closed.
  uint32_t idB = SDL_GetWindowID(b->window);

  // A record on the stack that was never in the list. Closing it reports success but must not
  // touch the list or release the record, which is not host memory.
  DisplayRecord stranger = {};
  EXPECT_EQ(plugin.ep().CloseDisplay(&stranger), 0);
  EXPECT_EQ(displayList, a);

  // Closes the middle record, then the head, then the last one left, so each way of unlinking is
  // used: mending the neighbour's link, moving the head, and emptying the list.
  EXPECT_EQ(plugin.ep().CloseDisplay(b), 0);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(SDL_GetWindowFromID(idB), nullptr);
  EXPECT_EQ(plugin.ep().CloseDisplay(a), 0);
  EXPECT_EQ(displayList, c);
  EXPECT_EQ(plugin.ep().CloseDisplay(c), 0);
  EXPECT_EQ(displayList, nullptr);
  EXPECT_EQ(host::Memory().liveBlocks, 0u);
}

TEST_F(PluginTest, CloseDisplayDestroysTheBackBufferToo) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* d = OpenTestDisplay(plugin);
  ASSERT_NE(d, nullptr);
  // The back buffer exists only after a Flip with scaling set, so both calls are needed before
  // closing has one to destroy.
  host::SetDisplayScaling(d, {128, 96, 0, 0x20});
  ASSERT_EQ(plugin.ep().Flip(d), 0);
  ASSERT_NE(d->backBuffer, nullptr);
  uint32_t id = SDL_GetWindowID(d->window);
  EXPECT_EQ(plugin.ep().CloseDisplay(d), 0);
  EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
  EXPECT_EQ(CountSdlWindows(), 0);
}

// Runs without loading through Require and with a null display. The sevens show that each of the
// four words is really written.
TEST_F(PluginTest, DetermineBorderSizesReportsNoBorders) {
  int32_t left = 7, right = 7, top = 7, bottom = 7;
  plugin.ep().DetermineBorderSizes(nullptr, &left, &right, &top, &bottom);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 0);
}

TEST_F(PluginTest, DisplayFromWindowIdFindsOnlyThePluginsWindows) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* a = OpenTestDisplay(plugin);
  DisplayRecord* b = OpenTestDisplay(plugin);
  ASSERT_TRUE(a && b);
  // Made directly through SDL, so it has a valid id but no display record. The lookup has to
  // answer null for it as it does for 0 and for an id no window has.
  SDL_Window* foreign = SDL_CreateWindow("foreign", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
  ASSERT_NE(foreign, nullptr);

  EXPECT_EQ(DisplayFromWindowId(SDL_GetWindowID(a->window)), a);
  EXPECT_EQ(DisplayFromWindowId(SDL_GetWindowID(b->window)), b);
  EXPECT_EQ(DisplayFromWindowId(SDL_GetWindowID(foreign)), nullptr);
  EXPECT_EQ(DisplayFromWindowId(0), nullptr);
  EXPECT_EQ(DisplayFromWindowId(9999), nullptr);

  SDL_DestroyWindow(foreign);
  plugin.ep().CloseDisplay(a);
  plugin.ep().CloseDisplay(b);
}

TEST_F(PluginTest, DisplayFromWindowIdForgetsAClosedDisplay) {
  ASSERT_EQ(plugin.Require(), 0);
  DisplayRecord* a = OpenTestDisplay(plugin);
  DisplayRecord* b = OpenTestDisplay(plugin);
  ASSERT_TRUE(a && b);
  // Both ids are kept while the displays are open, since they are looked up again after their
  // records are gone.
  uint32_t idA = SDL_GetWindowID(a->window);
  uint32_t idB = SDL_GetWindowID(b->window);

  // Asked twice in a row, so the second answer may come from the last lookup.
  EXPECT_EQ(DisplayFromWindowId(idB), b);
  EXPECT_EQ(DisplayFromWindowId(idB), b);
  plugin.ep().CloseDisplay(b);
  // If the remembered lookup survived the close, this would return a pointer to a released record.
  EXPECT_EQ(DisplayFromWindowId(idB), nullptr);
  EXPECT_EQ(DisplayFromWindowId(idA), a);

  // The new record may land in the memory b had. Its own id must find it, and the old id of b must
  // still find nothing.
  DisplayRecord* c = OpenTestDisplay(plugin);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(DisplayFromWindowId(SDL_GetWindowID(c->window)), c);
  EXPECT_EQ(DisplayFromWindowId(idA), a);
  EXPECT_EQ(DisplayFromWindowId(idB), nullptr);

  plugin.ep().CloseDisplay(a);
  EXPECT_EQ(DisplayFromWindowId(idA), nullptr);
  plugin.ep().CloseDisplay(c);
}

}  // namespace
