// Display control and the pointer, headless (SDL's dummy video driver).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display_record.h"
#include "host/events.h"
#include "host/memory.h"
#include "host/runtime.h"
#include "plugin/plugin_info.h"
#include "tests/support/plugin_harness.h"

namespace {

// Exercises the plugin's control entry points on displays of SDL's dummy driver: window size,
// titles, attributes, monitor lists, the pointer and event handling. The fixture loads the plugin
// before each test, and Open makes a display whose buffer has the window's size. A test then calls
// an entry point through plugin.ep() and reads the effect back from SDL, from the DisplayRecord or
// from the fake host's counters. For input, Deliver queues one event and returns what HandleEvents
// answers. Title conversion and allocation failures are steered by switches of the fake host,
// which act on the calls made after them.
class ControlTest : public test::PluginTest {
 protected:
  // A failed assertion in SetUp makes GoogleTest skip the test body, so no test calls entry points
  // of a plugin that did not load.
  void SetUp() override { ASSERT_EQ(plugin.Require(), 0); }

  // Tags 1 and 2 carry the buffer size, tag 5 an opaque host word, and the zero tag ends the list.
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  DisplayRecord* Open(int32_t width = 320, int32_t height = 200) {
    TagItem tags[] = {{1, static_cast<uintptr_t>(width)},
                      {2, static_cast<uintptr_t>(height)},
                      {5, 0x1234},
                      {0, 0}};
    DisplayRecord* d = plugin.ep().OpenDisplay("control", 10, 20, width, height, 0, tags);
    EXPECT_NE(d, nullptr);
    return d;
  }
};

// Only the SDL window takes the new size. The record keeps 320 by 200 for both the buffer and its
// own width, so the pixels the host draws into stay valid.
TEST_F(ControlTest, SizeMoveChangesTheWindowAndLeavesTheBufferAlone) {
  DisplayRecord* d = Open();
  EXPECT_EQ(plugin.ep().SizeMoveDisplay(d, 40, 50, 500, 400), 0);
  int w, h, x, y;
  SDL_GetWindowSize(d->window, &w, &h);
  SDL_GetWindowPosition(d->window, &x, &y);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 400);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(d->bufferWidth, 320);
  EXPECT_EQ(d->bufferHeight, 200);
  EXPECT_EQ(d->width, 320);
  plugin.ep().CloseDisplay(d);
}

struct TitleCase {
  const char* title;
  uint32_t textUtf8;
  const char* shown;
  size_t conversions;
};

// ControlTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DisplayTitles : public ControlTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(DisplayTitles, AreConvertedOnlyWhenNotAsciiAndTheHostTextIsLatin1) {
  DisplayRecord* d = Open();
  hostTextUtf8 = GetParam().textUtf8;
  // Conversions are counted from here, so that only the title set by the next call is measured.
  // liveStrings at 0 afterwards shows that the converted string was released.
  size_t before = host::Texts().conversions;
  plugin.ep().SetDisplayTitle(d, GetParam().title);
  EXPECT_STREQ(SDL_GetWindowTitle(d->window), GetParam().shown);
  EXPECT_EQ(host::Texts().conversions - before, GetParam().conversions);
  EXPECT_EQ(host::Texts().liveStrings, 0u);
  plugin.ep().CloseDisplay(d);
}

// A lone 0xE9 byte is not valid UTF-8, yet a failed conversion still leads to the original bytes
// being set as the title, not to an empty or unchanged one.
TEST_F(ControlTest, TitleIsUsedAsItCameWhenConversionFails) {
  DisplayRecord* d = Open();
  hostTextUtf8 = 0;
  host::FailConversions(true);
  plugin.ep().SetDisplayTitle(d, "Caf\xe9");
  EXPECT_STREQ(SDL_GetWindowTitle(d->window), "Caf\xe9");
  host::FailConversions(false);
  plugin.ep().CloseDisplay(d);
}

// Latin-1 0xE9 becomes C3 A9 and 0xB1 becomes C2 B1. Pure ASCII reads the same in both encodings,
// so it costs no conversion whatever the host's setting.
INSTANTIATE_TEST_SUITE_P(Titles, DisplayTitles,
                         ::testing::Values(TitleCase{"plain title", 0, "plain title", 0},
                                           TitleCase{"plain title", 1, "plain title", 0},
                                           TitleCase{"Caf\xe9 \xb1", 0, "Caf\xc3\xa9 \xc2\xb1", 1},
                                           TitleCase{"Caf\xc3\xa9", 1, "Caf\xc3\xa9", 0},
                                           TitleCase{"", 0, "", 0}));

TEST_F(ControlTest, DisplayAttributesSetWhoHandlesCloseRequests) {
  DisplayRecord* d = Open();
  TagItem empty[] = {{0, 0}};
  EXPECT_EQ(plugin.ep().SetDisplayAttributes(d, empty), 0);
  EXPECT_EQ(d->hostHandlesClose, 0u);
  // Tags 7 and 9 are passed over and the last tag 1 wins. Its value is stored as given, 5, not
  // reduced to 0 or 1.
  TagItem twice[] = {{7, 1}, {1, 1}, {9, 0}, {1, 5}, {0, 0}};
  EXPECT_EQ(plugin.ep().SetDisplayAttributes(d, twice), 0);
  EXPECT_EQ(d->hostHandlesClose, 5u);
  TagItem off[] = {{1, 0}, {0, 0}};
  EXPECT_EQ(plugin.ep().SetDisplayAttributes(d, off), 0);
  EXPECT_EQ(d->hostHandlesClose, 0u);
  plugin.ep().CloseDisplay(d);
}

TEST_F(ControlTest, MonitorListEndsWithAZeroRecord) {
  // Starts as a non-null junk pointer, so a call that reported success without writing the list
  // would not go unnoticed.
  void* list = reinterpret_cast<void*>(0x1);
  ASSERT_EQ(plugin.ep().GetMonitorInfo(0, 0, &list), 0);
  auto* monitors = static_cast<MonitorRecord*>(list);
  int n = SDL_GetNumVideoDisplays();
  ASSERT_GE(n, 1);
  for (int i = 0; i < n; ++i) {
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(i, &bounds), 0);
    EXPECT_EQ(monitors[i].x, bounds.x);
    EXPECT_EQ(monitors[i].y, bounds.y);
    EXPECT_EQ(monitors[i].width, bounds.w);
    EXPECT_EQ(monitors[i].height, bounds.h);
  }
  const MonitorRecord zero = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&monitors[n], &zero, sizeof zero), 0);
  // No display is open, so the list is the only live host memory: n records and the zero record
  // that ends it.
  EXPECT_EQ(host::Memory().liveBytes, (n + 1) * sizeof(MonitorRecord));
  plugin.ep().FreeMonitorInfo(0, list);
}

TEST_F(ControlTest, ModeListReportsBitsPerPixel) {
  void* list = nullptr;
  ASSERT_EQ(plugin.ep().GetMonitorInfo(1, 0, &list), 0);
  auto* modes = static_cast<ScreenModeRecord*>(list);
  int m = SDL_GetNumDisplayModes(0);
  ASSERT_GE(m, 1);
  for (int j = 0; j < m; ++j) {
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetDisplayMode(0, j, &mode), 0);
    EXPECT_EQ(modes[j].width, mode.w);
    EXPECT_EQ(modes[j].height, mode.h);
    EXPECT_EQ(modes[j].depth, static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format)));
  }
  // The dummy driver's desktop mode is RGB888: 24 bits per pixel although each takes 4 bytes.
  EXPECT_EQ(modes[0].depth, 24);
  // The record after the last mode is zero in all three fields, which is how a reader finds the
  // end of the list.
  EXPECT_EQ(modes[m].width, 0);
  EXPECT_EQ(modes[m].height, 0);
  EXPECT_EQ(modes[m].depth, 0);
  plugin.ep().FreeMonitorInfo(1, list);
}

TEST_F(ControlTest, MonitorInfoFailuresLeaveTheOutWordAlone) {
  void* const untouched = reinterpret_cast<void*>(0xABCD);
  struct Case {
    int32_t type, monitor, result;
  };
  // A monitor that does not exist gives 1558. An unknown list type gives 0 but writes nothing, so
  // a result of 0 alone does not prove that a list came back.
  for (Case c : {Case{1, 99, 1558}, Case{1, -1, 1558}, Case{2, 0, 0}, Case{-1, 0, 0}}) {
    void* list = untouched;
    EXPECT_EQ(plugin.ep().GetMonitorInfo(c.type, c.monitor, &list), c.result) << c.type;
    EXPECT_EQ(list, untouched) << c.type;
  }
  for (int32_t type : {0, 1}) {
    // Armed again on each pass, because both list types make an allocation of their own.
    host::FailAllocationAt(1);
    void* list = untouched;
    EXPECT_EQ(plugin.ep().GetMonitorInfo(type, 0, &list), 1000);
    EXPECT_EQ(list, untouched);
  }
}

TEST_F(ControlTest, TimingAndCaptureHooksDoNothing) {
  EXPECT_EQ(plugin.ep().Sleep(), 0);
  plugin.ep().VWait();
  EXPECT_EQ(plugin.ep().GrabScreenPixels(), nullptr);
  plugin.ep().FreeGrabScreenPixels();
}

// The scales are set by hand to tell the two directions apart. Moving to (301, 47) lands exactly
// there, while reading gives 301 * 0.5 = 150.5, cut to 150, and 47 * 0.3 = 14.1, cut to 14.
TEST_F(ControlTest, MovePointerIsUnscaledAndGetMousePosScalesAndTruncates) {
  DisplayRecord* d = Open(640, 480);
  d->scaleX = 0.5;
  d->scaleY = 0.3;
  plugin.ep().MovePointer(d, 301, 47);
  int x = -1, y = -1;
  SDL_GetMouseState(&x, &y);
  EXPECT_EQ(x, 301);
  EXPECT_EQ(y, 47);
  int32_t hostX = -1, hostY = -1;
  plugin.ep().GetMousePos(d, &hostX, &hostY);
  EXPECT_EQ(hostX, 150);
  EXPECT_EQ(hostY, 14);
  plugin.ep().CloseDisplay(d);
}

TEST_F(ControlTest, ShowHidePointerReturnsSdlsAnswer) {
  // SDL answers with the state before the call.
  DisplayRecord* d = Open();
  EXPECT_EQ(plugin.ep().ShowHidePointer(d, 0), 1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 0);
  EXPECT_EQ(plugin.ep().ShowHidePointer(d, 1), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 1);
  // SDL_QUERY is handed through as it is, so it reports the state without changing it.
  EXPECT_EQ(plugin.ep().ShowHidePointer(d, SDL_QUERY), 1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 1);
  plugin.ep().CloseDisplay(d);
}

TEST_F(ControlTest, BusyPointerIsRetriedWhileSdlCannotMakeIt) {
  // The dummy video driver has no system cursors: nothing is made, nothing changes, and a later
  // call tries again.
  DisplayRecord* d = Open();
  SDL_Cursor* before = SDL_GetCursor();
  plugin.ep().SetPointer(d, 1, nullptr);
  plugin.ep().SetPointer(d, 1, nullptr);
  EXPECT_EQ(busyPointer, nullptr);
  EXPECT_EQ(SDL_GetCursor(), before);
  plugin.ep().CloseDisplay(d);
}

// Each bad size is tried as the width and, with the pointers swapped, as the height. The image
// holds just four pixels, so the refusal has to come before any pixel is read.
TEST_F(ControlTest, CreatePointerRefusesImpossibleSizes) {
  uint32_t image[4] = {};
  for (int32_t size : {0, -5, INT32_MAX}) {
    int32_t w = size, h = 2;
    EXPECT_EQ(plugin.ep().CreatePointer(image, 0, 0, &w, &h), nullptr) << size;
    EXPECT_EQ(plugin.ep().CreatePointer(image, 0, 0, &h, &w), nullptr) << size;
  }
}

// Queues one SDL event for the display's window and lets HandleEvents drain the queue.
int32_t Deliver(test::PluginHarness& plugin, SDL_Event event) {
  // Pumping first brings in what SDL still has pending, such as events from opening the window,
  // and the flush then drops it. The answer of HandleEvents thus belongs to the one event pushed
  // here.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  EXPECT_EQ(SDL_PushEvent(&event), 1);
  host::AdvanceClock(10000);
  return plugin.ep().HandleEvents(nullptr);
}

// The window id ties the event to its display, and mod carries the modifier state from which the
// qualifier word is made.
SDL_Event KeyEvent(DisplayRecord* d, SDL_Keycode key, uint16_t mod) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(d->window);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

TEST_F(ControlTest, QualifiersComeFromTheLastKeyEventOfTheDisplay) {
  host::UseManualClock(50, 0);
  DisplayRecord* d = Open();
  EXPECT_EQ(Deliver(plugin, KeyEvent(d, 'a', KMOD_LSHIFT | KMOD_RCTRL)), 0);
  EXPECT_EQ(plugin.ep().GetQualifiers(d), 0x80810000u);
  // A key that posts nothing still updates the word.
  EXPECT_EQ(Deliver(plugin, KeyEvent(d, SDLK_NUMLOCKCLEAR, KMOD_LALT)), 0);
  // The word is replaced, not added to: the bits of the earlier shift and control keys are gone,
  // and only the top bit appears in both values.
  EXPECT_EQ(plugin.ep().GetQualifiers(d), 0x80040000u);
  plugin.ep().CloseDisplay(d);
}

// The same close event is sent twice and only the attribute differs: 0 while the host handles
// closing, 1003 as soon as it does not. Setting the attribute again afterwards does not take the
// quit back.
TEST_F(ControlTest, CloseRequestsQuitOnlyWhileTheHostDoesNotHandleThem) {
  host::UseManualClock(50, 0);
  DisplayRecord* d = Open();
  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = SDL_GetWindowID(d->window);
  close.window.event = SDL_WINDOWEVENT_CLOSE;

  TagItem handled[] = {{1, 1}, {0, 0}};
  plugin.ep().SetDisplayAttributes(d, handled);
  EXPECT_EQ(Deliver(plugin, close), 0);
  TagItem notHandled[] = {{1, 0}, {0, 0}};
  plugin.ep().SetDisplayAttributes(d, notHandled);
  EXPECT_EQ(Deliver(plugin, close), 1003);
  // Once asked to quit, the host hears it on every later call.
  plugin.ep().SetDisplayAttributes(d, handled);
  host::AdvanceClock(10000);
  EXPECT_EQ(plugin.ep().HandleEvents(nullptr), 1003);
  plugin.ep().CloseDisplay(d);
}

}  // namespace
