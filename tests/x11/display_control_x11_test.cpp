// Display control and the pointer in real windows: a private X server with a window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/display_record.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/wait.h"
#include "tests/support/x_server.h"
#include "tests/x11/shown_cursor.h"

namespace {

// Pumps SDL's events until the condition holds; false when it did not by the deadline.
template <typename Condition>
bool WaitFor(Condition condition) {
  // Window flags, positions and mouse state in SDL change as its events are processed, so each
  // check pumps first; without that the condition could keep reading old state until the deadline.
  return test::WaitUntil(test::Deadline(), [&] {
    SDL_PumpEvents();
    return condition();
  });
}

// Gives each test its own X server and one open 320x200 display in `d`, already shown when the
// test body starts.
class RealWindowTest : public test::PluginTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.error();
    ASSERT_EQ(plugin.Require(), 0);
    TagItem tags[] = {{1, 320}, {2, 200}, {5, 0x1234}, {0, 0}};
    d = plugin.ep().OpenDisplay("real window", 100, 100, 320, 200, 0x2, tags);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(WaitFor([&] { return (SDL_GetWindowFlags(d->window) & SDL_WINDOW_SHOWN) != 0; }));
  }
  void TearDown() override {
    // `d` is still null when an assertion in SetUp failed early, as TearDown runs even then. The
    // server is a member, destroyed only after TearDown, so the window closes while its server
    // still exists.
    if (d != nullptr) plugin.ep().CloseDisplay(d);
    test::PluginTest::TearDown();
  }

  bool Minimised() { return (SDL_GetWindowFlags(d->window) & SDL_WINDOW_MINIMIZED) != 0; }

  test::XServer server;
  DisplayRecord* d = nullptr;
};

TEST_F(RealWindowTest, ShowValueZeroMinimisesAndAnyOtherRestores) {
  // Each pass minimises first, so both 1 and 2 have a minimised window to restore.
  for (int32_t restore : {1, 2}) {
    EXPECT_EQ(plugin.ep().ShowHideDisplay(d, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return Minimised(); })) << "minimise before restore " << restore;
    EXPECT_EQ(plugin.ep().ShowHideDisplay(d, restore), 0);
    EXPECT_TRUE(WaitFor([&] { return !Minimised(); })) << "restore with " << restore;
  }
  // The window is minimised, never hidden or destroyed.
  EXPECT_NE(SDL_GetWindowFlags(d->window) & SDL_WINDOW_SHOWN, 0u);
}

TEST_F(RealWindowTest, SizeMoveResizesThenMoves) {
  EXPECT_EQ(plugin.ep().SizeMoveDisplay(d, 300, 250, 500, 400), 0);
  int x = 0, y = 0, w = 0, h = 0;
  // The lambda writes into the outer variables, so a failure message prints the last place and
  // size seen.
  EXPECT_TRUE(WaitFor([&] {
    SDL_GetWindowPosition(d->window, &x, &y);
    SDL_GetWindowSize(d->window, &w, &h);
    return x == 300 && y == 250 && w == 500 && h == 400;
  })) << x
      << "," << y << " " << w << "x" << h;
  // The window is now 500 wide, but the display's buffer keeps the width it was opened with.
  EXPECT_EQ(d->bufferWidth, 320);
}

TEST_F(RealWindowTest, BusyPointerIsMadeOnceAndShownEachTime) {
  plugin.ep().SetPointer(d, 1, nullptr);
  SDL_Cursor* first = busyPointer;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SDL_GetCursor(), first);
  // Switching to the default cursor in between makes the last check meaningful: the busy cursor
  // has to be set again, not merely left in place.
  plugin.ep().SetPointer(d, 0, nullptr);
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
  plugin.ep().SetPointer(d, 1, nullptr);
  EXPECT_EQ(busyPointer, first);
  EXPECT_EQ(SDL_GetCursor(), first);
}

TEST_F(RealWindowTest, NullOwnPointerAndUnknownTypesChangeNothing) {
  // Starts from the busy cursor, so a wrong fall back to the default one would show.
  plugin.ep().SetPointer(d, 1, nullptr);
  SDL_Cursor* shown = SDL_GetCursor();
  plugin.ep().SetPointer(d, 2, nullptr);
  EXPECT_EQ(SDL_GetCursor(), shown);
  // The address is no real cursor, so an unknown type must leave the argument unused.
  plugin.ep().SetPointer(d, 3, reinterpret_cast<SDL_Cursor*>(0x1));
  EXPECT_EQ(SDL_GetCursor(), shown);
  plugin.ep().SetPointer(d, -1, nullptr);
  EXPECT_EQ(SDL_GetCursor(), shown);
}

TEST_F(RealWindowTest, OwnPointerShowsTheHostImageWithItsAlpha) {
  constexpr int32_t kSize = 16;
  // The top byte is alpha: 0x00FF0000 is red with alpha 0, 0xFF00FF00 is fully opaque green.
  std::vector<uint32_t> invisible(kSize * kSize, 0x00FF0000);
  std::vector<uint32_t> opaque(kSize * kSize, 0xFF00FF00);
  int32_t width = kSize, height = kSize;
  SDL_Cursor* hidden = plugin.ep().CreatePointer(invisible.data(), 3, 4, &width, &height);
  SDL_Cursor* green = plugin.ep().CreatePointer(opaque.data(), 0, 0, &width, &height);
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(green, nullptr);
  // The host may reuse its image at once: the cursor keeps its own copy.
  std::fill(opaque.begin(), opaque.end(), 0xFFFF00FF);
  plugin.ep().MovePointer(d, 50, 60);

  test::ShownCursor shown;
  plugin.ep().SetPointer(d, 2, green);
  EXPECT_TRUE(WaitFor([&] {
    std::vector<uint32_t> pixels = shown.Pixels(kSize, kSize);
    return !pixels.empty() && pixels[0] == 0xFF00FF00 && pixels[kSize * kSize - 1] == 0xFF00FF00;
  }));
  plugin.ep().SetPointer(d, 2, hidden);
  EXPECT_TRUE(WaitFor([&] {
    std::vector<uint32_t> pixels = shown.Pixels(kSize, kSize);
    // An empty read must count as not yet, or the loop below would pass without checking a pixel.
    if (pixels.empty()) return false;
    for (uint32_t pixel : pixels)
      if ((pixel >> 24) != 0) return false;
    return true;
  }));

  // Neither cursor is the current one by the time it is freed.
  plugin.ep().SetPointer(d, 0, nullptr);
  plugin.ep().FreePointer(hidden);
  plugin.ep().FreePointer(green);
}

TEST_F(RealWindowTest, MovePointerPlacesThePointerAtTheWindowPixel) {
  // At scale 0.5 the move still takes window pixels, so 100,50 arrives unchanged, while
  // GetMousePos scales it: 100 * 0.5 = 50 and 50 * 0.5 = 25.
  d->scaleX = 0.5;
  d->scaleY = 0.5;
  plugin.ep().MovePointer(d, 100, 50);
  int x = -1, y = -1;
  EXPECT_TRUE(WaitFor([&] {
    SDL_GetMouseState(&x, &y);
    return x == 100 && y == 50;
  })) << x
      << "," << y;
  int32_t hostX = -1, hostY = -1;
  plugin.ep().GetMousePos(d, &hostX, &hostY);
  EXPECT_EQ(hostX, 50);
  EXPECT_EQ(hostY, 25);
}

}  // namespace
