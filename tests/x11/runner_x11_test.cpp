// The script runner with a real window: a private X server with a window manager, the input
// example running in tarnwick-host, and xdotool typing, clicking, scrolling and moving the window.
// The events the script prints are the host records the plug-in posted; the X server's screen
// shows the frame the script drew at the window's place. Every step waits for what it needs (a
// line printed, the window viewable, its pixels on the screen) up to a deadline.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/host_process.h"
#include "tests/support/wait.h"
#include "tests/support/x_screen.h"
#include "tests/support/x_server.h"
#include "tests/x11/runner_windows.h"

namespace {

// Reads "x=<n> y=<n>" out of an event line.
bool Position(const std::string& line, int* x, int* y) {
  size_t at = line.find("x=");
  return at != std::string::npos && std::sscanf(line.c_str() + at, "x=%d y=%d", x, y) == 2;
}

using RunnerX11Test = test::RunnerWindowsTest<::testing::Test>;

TEST_F(RunnerX11Test, InputEchoReceivesTheHostRecordsAndShowsItsFrame) {
  test::HostProcess host;
  std::string script = std::string(TARNWICK_SOURCE_DIR) + "/examples/input.lua";
  ASSERT_TRUE(host.Start({script, "100", "100"}));
  ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();

  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("Tarnwick input", test::Deadline(), &window));
  std::string id = std::to_string(window);
  ASSERT_TRUE(test::Xdo("windowactivate --sync " + id));
  ASSERT_TRUE(host.WaitForLine("activate active=true")) << host.Output();

  // Shift+a: the key record carries 0x41 and the left shift's qualifier.
  ASSERT_TRUE(test::Xdo("key shift+a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x41 pressed=true qualifiers=0x80010000"))
      << host.Output();

  // A click at a known point of the window: press and release at that point, left button.
  ASSERT_TRUE(test::Xdo("mousemove --window " + id + " --sync 40 30 click 1"));
  EXPECT_TRUE(host.WaitForLine("mouse x=40 y=30 button=1 pressed=true")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("mouse x=40 y=30 button=1 pressed=false")) << host.Output();

  // The wheel: one step away from the user, one step back.
  ASSERT_TRUE(test::Xdo("click 4"));
  EXPECT_TRUE(host.WaitForLine("wheel steps=1")) << host.Output();
  ASSERT_TRUE(test::Xdo("click 5"));
  EXPECT_TRUE(host.WaitForLine("wheel steps=-1")) << host.Output();

  // The frame drawn after the click shows at the window's place: the grey border, the inner
  // area and the mark where the mouse was pressed.
  test::WindowShot shot;
  EXPECT_TRUE(screen->WaitUntilShows(
      window, test::Deadline(), [](const test::WindowShot& s) { return s.At(40, 30) == 0xFFD040; },
      &shot))
      << "no click mark: " << shot.Describe({{40, 30}});
  EXPECT_EQ(shot.At(2, 2), 0x202020u);
  EXPECT_EQ(shot.At(15, 15), 0x606060u);
  EXPECT_EQ(shot.At(160, 120), 0x303048u);
  EXPECT_EQ(shot.At(30, 30), 0x303048u);

  // Two moves of the window: the move records differ by the distance it moved.
  std::string first, second;
  ASSERT_TRUE(test::Xdo("windowmove --sync " + id + " 300 200"));
  ASSERT_TRUE(host.WaitForLine("move ", &first)) << host.Output();
  ASSERT_TRUE(test::Xdo("windowmove --sync " + id + " 400 260"));
  ASSERT_TRUE(host.WaitForLine("move ", &second)) << host.Output();
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(Position(first, &x1, &y1)) << first;
  ASSERT_TRUE(Position(second, &x2, &y2)) << second;
  EXPECT_EQ(x2 - x1, 100) << first << " then " << second;
  EXPECT_EQ(y2 - y1, 60) << first << " then " << second;

  // Closing the window: the close record, then the quit code ends the main loop.
  screen->RequestClose(window);
  EXPECT_TRUE(host.WaitForLine("close")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("quit code=1003")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("input: done")) << host.Output();
  EXPECT_EQ(host.Wait(), 0) << host.Output();
  EXPECT_EQ(host.Output().find("warning"), std::string::npos) << host.Output();
}

// Single-buffered drawing shows at once, and shows again when the window is uncovered: the host
// answers the plug-in's refresh request for an exposed display. The window manager may restore
// the window elsewhere, or move it there over several steps, so its place is read anew with
// every look at the screen.
TEST_F(RunnerX11Test, SingleBufferedDrawingShowsAndIsShownAgainWhenExposed) {
  test::HostProcess host;
  ASSERT_TRUE(host.Start({std::string(TARNWICK_SOURCE_DIR) + "/examples/drawing.lua"}));
  ASSERT_TRUE(host.WaitForLine("drawing: done")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("Tarnwick drawing", test::Deadline(), &window));
  std::string id = std::to_string(window);

  // The red rectangle, the tile's red quarter and the gradient's corner, drawn by the script.
  auto drawingShown = [](const test::WindowShot& s) {
    return s.At(50, 40) == 0xE04040 && s.At(205, 185) == 0xCC3333 && s.At(200, 100) == 0x000080;
  };
  test::WindowShot shot;
  EXPECT_TRUE(screen->WaitUntilShows(window, test::Deadline(), drawingShown, &shot))
      << "the drawing is not on the screen: " << shot.Describe({{50, 40}, {205, 185}, {200, 100}});

  ASSERT_TRUE(test::Xdo("windowminimize " + id));
  ASSERT_TRUE(screen->WaitUntilViewable(window, false, test::Deadline()))
      << "the window was not minimised";
  ASSERT_TRUE(test::Xdo("windowactivate " + id));
  EXPECT_TRUE(screen->WaitUntilShows(window, test::Deadline(), drawingShown, &shot))
      << "the drawing did not come back after the window did: "
      << shot.Describe({{50, 40}, {205, 185}, {200, 100}});

  // The close ends the script's waiting loop, and with it the script.
  screen->RequestClose(window);
  EXPECT_EQ(host.Wait(), 0) << host.Output();
}

}  // namespace
