// Display control and the pointer of tarnwick-host scripts in real windows: a private X server
// with a window manager, a script driving the window step by step, and the X server asked what
// came of each step (geometry, window state, pointer position, the cursor shown, the picture).
//
// A script waits between steps until the test creates the file for the next step, so that the
// test can look at the X server while nothing changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/wait.h"
#include "tests/support/x_screen.h"
#include "tests/support/x_server.h"
#include "tests/x11/runner_windows.h"
#include "tests/x11/shown_cursor.h"

namespace {

// What every script begins with: `await(n)` handles events until the test allows step n;
// `on_event` prints the events that concern the tests.
constexpr char kPrelude[] = R"lua(
local prefix = arg[1]
local function on_event(e)
  if e.type == "size" then
    print(string.format("size %dx%d buffer %dx%d", e.width, e.height, e.buffer_width,
                        e.buffer_height))
  elseif e.type == "mouse" then
    print(string.format("mouse %d %d button %d", e.x, e.y, e.button))
  elseif e.type == "close" or e.type == "quit" then
    print(e.type)
  end
end
local function await(step)
  while true do
    local f = io.open(prefix .. step)
    if f then f:close() return end
    tarnwick.handle_events(on_event)
    tarnwick.sleep(0.01)
  end
end
)lua";

class WindowX11Test : public test::RunnerWindowsTest<::testing::Test> {
 protected:
  void SetUp() override {
    test::RunnerWindowsTest<::testing::Test>::SetUp();
    if (HasFatalFailure()) return;
    prefix = test::TempPath("step");
  }
  void TearDown() override {
    for (const std::string& path : made) std::remove(path.c_str());
  }

  // Runs the script (after the prelude) until it prints "ready", and finds its window by its
  // title when it has one by then.
  void Run(const std::string& body, const std::string& title = "") {
    script = test::TempPath("window.lua");
    made.push_back(script);
    std::ofstream(script) << kPrelude << body;
    ASSERT_TRUE(host.Start({script, prefix}));
    ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
    if (title.empty()) return;
    ASSERT_TRUE(screen->WaitForWindow(title, test::Deadline(), &window)) << host.Output();
  }

  // Lets the script go on to step n.
  void Allow(int step) {
    std::string path = prefix + std::to_string(step);
    made.push_back(path);
    std::ofstream(path) << "go\n";
  }

  // The window's inner area on the screen.
  bool Geometry(int* x, int* y, int* width, int* height) {
    test::WindowPlace place;
    if (!screen->Place(window, &place)) return false;
    *x = place.x;
    *y = place.y;
    *width = place.width;
    *height = place.height;
    return true;
  }

  long WmState() { return screen->WmState(window); }

  void ExpectCleanEnd() {
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    EXPECT_EQ(host.Output().find("warning"), std::string::npos) << host.Output();
  }

  test::HostProcess host;
  unsigned long window = 0;
  std::string prefix;
  std::string script;
  std::vector<std::string> made;
};

TEST_F(WindowX11Test, MoveDisplaySizesAndPlacesTheWindowAndHideMinimisesUntilShown) {
  Run(R"lua(
local d = tarnwick.open_display{title = "Tarnwick geometry", x = 100, y = 100, width = 320,
                                height = 240, sizeable = true}
print("ready")
await(1)
tarnwick.move_display(d, 300, 250, 500, 400)
local w, h = tarnwick.size(d)
print(string.format("moved buffer %dx%d", w, h))
await(2)
tarnwick.move_display(d, 120, 90)
print("moved again")
await(3)
-- SDL restores only a window it knows to be minimised: the script waits for the news.
local function until_shown(shown)
  local seen = false
  while not seen do
    tarnwick.handle_events(function(e) seen = seen or (e.type == "show" and e.shown == shown) end)
    tarnwick.sleep(0.01)
  end
end
tarnwick.hide_display(d)
until_shown(false)
print("hidden")
await(4)
tarnwick.show_display(d)
until_shown(true)
print("shown")
await(5)
print("geometry: done")
)lua",
      "Tarnwick geometry");
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(test::WaitUntil(test::Deadline(), [&] { return WmState() == 1; }));

  Allow(1);
  std::string line;
  ASSERT_TRUE(host.WaitForLine("moved buffer", &line)) << host.Output();
  EXPECT_EQ(line, "moved buffer 320x240") << "the buffer keeps its size";
  EXPECT_TRUE(test::WaitUntil(test::Deadline(),
                              [&] {
                                return Geometry(&x, &y, &width, &height) && x == 300 && y == 250 &&
                                       width == 500 && height == 400;
                              }))
      << x << "," << y << " " << width << "x" << height;

  // Without a size, the window keeps the one it has.
  Allow(2);
  ASSERT_TRUE(host.WaitForLine("moved again")) << host.Output();
  EXPECT_TRUE(test::WaitUntil(test::Deadline(),
                              [&] {
                                return Geometry(&x, &y, &width, &height) && x == 120 && y == 90 &&
                                       width == 500 && height == 400;
                              }))
      << x << "," << y << " " << width << "x" << height;

  Allow(3);
  ASSERT_TRUE(host.WaitForLine("hidden")) << host.Output();
  EXPECT_TRUE(test::WaitUntil(test::Deadline(), [&] { return WmState() == 3; }))
      << "not minimised: " << WmState();
  Allow(4);
  ASSERT_TRUE(host.WaitForLine("shown")) << host.Output();
  EXPECT_TRUE(test::WaitUntil(test::Deadline(), [&] { return WmState() == 1; }))
      << "not restored: " << WmState();
  Allow(5);
  ASSERT_TRUE(host.WaitForLine("geometry: done")) << host.Output();
  ExpectCleanEnd();
}

// A window resized from outside: with resize_buffer the buffer takes the window's size before the
// script sees the size event, and the frame drawn at that size fills the window pixel for pixel.
TEST_F(WindowX11Test, ResizeBufferGivesTheBufferTheWindowsNewSize) {
  Run(R"lua(
local d = tarnwick.open_display{title = "Tarnwick resize", x = 50, y = 50, width = 200,
                                height = 150, sizeable = true, resize_buffer = true}
local function draw()
  local w, h = tarnwick.size(d)
  tarnwick.rect(d, 0, 0, w, h, 0xFF2040A0)
  tarnwick.rect(d, w - 4, h - 4, 4, 4, 0xFFF0C020)
end
draw()
print("ready")
tarnwick.run{event = function(e)
  on_event(e)
  if e.type == "size" then draw() end
end}
print("resize: done")
)lua",
      "Tarnwick resize");
  test::ProgramResult resize =
      test::RunProgram("xdotool windowsize --sync " + std::to_string(window) + " 400 300");
  ASSERT_EQ(resize.status, 0) << resize.output;
  ASSERT_TRUE(host.WaitForLine("size 400x300 buffer 400x300")) << host.Output();
  // The corner mark is at the window's corner: the buffer is shown 1:1, not stretched.
  test::WindowShot shot;
  EXPECT_TRUE(screen->WaitUntilShows(
      window, test::Deadline(),
      [](const test::WindowShot& s) {
        return s.place.width == 400 && s.place.height == 300 && s.At(398, 298) == 0xF0C020 &&
               s.At(394, 294) == 0x2040A0 && s.At(10, 10) == 0x2040A0;
      },
      &shot))
      << shot.Describe({{398, 298}, {394, 294}, {10, 10}});
  screen->RequestClose(window);
  ASSERT_TRUE(host.WaitForLine("resize: done")) << host.Output();
  ExpectCleanEnd();
}

TEST_F(WindowX11Test, MovePointerPlacesThePointerAndItsImageShows) {
  Run(R"lua(
local d = tarnwick.open_display{title = "Tarnwick pointer", x = 80, y = 60, width = 320,
                                height = 240}
-- A 16 x 16 image: red on the left, blue on the right, a transparent top row; and a green part
-- of a larger bitmap.
local image = tarnwick.new_bitmap(16, 16, function(x, y)
  if y == 0 then return 0x00FFFFFF end
  return x < 8 and 0xFFFF0000 or 0xFF0000FF
end)
local sheet = tarnwick.new_bitmap(40, 20, function(x, y)
  return x >= 20 and 0xFF00FF00 or 0xFF808080
end)
print("ready")
await(1)
tarnwick.move_pointer(d, 100, 50)
-- SDL learns of the new place from the motion the X server reports.
local arrived = false
while not arrived do
  tarnwick.handle_events(function(e)
    on_event(e)
    arrived = arrived or (e.type == "mouse" and e.x == 100 and e.y == 50)
  end)
  tarnwick.sleep(0.01)
end
local x, y = tarnwick.pointer_position(d)
print(string.format("pointer %d %d", x, y))
await(2)
-- Dropped by the script at once: the runner keeps it while it shows.
tarnwick.set_pointer(d, tarnwick.new_pointer(image, 3, 5))
collectgarbage()
collectgarbage()
tarnwick.handle_events()
print("image set")
await(3)
local green = tarnwick.new_pointer(sheet, 0, 0, {src_x = 20, width = 12, height = 10})
tarnwick.set_pointer(d, green)
print("green set")
await(4)
print(string.format("hidden %d %d", tarnwick.show_pointer(d, false), tarnwick.show_pointer(d)))
await(5)
print("pointer: done")
)lua",
      "Tarnwick pointer");
  // The move reaches the script as a motion event of the window, then as the position.
  Allow(1);
  ASSERT_TRUE(host.WaitForLine("mouse 100 50 button 0")) << host.Output();
  std::string line;
  ASSERT_TRUE(host.WaitForLine("pointer ", &line)) << host.Output();
  EXPECT_EQ(line, "pointer 100 50");
  int x = -1, y = -1;
  EXPECT_TRUE(test::WaitUntil(
      test::Deadline(), [&] { return screen->Pointer(window, &x, &y) && x == 100 && y == 50; }))
      << x << "," << y;

  test::ShownCursor shown;
  Allow(2);
  ASSERT_TRUE(host.WaitForLine("image set")) << host.Output();
  std::vector<uint32_t> pixels;
  EXPECT_TRUE(test::WaitUntil(test::Deadline(), [&] {
    pixels = shown.Pixels(16, 16);
    return pixels.size() == 256 && pixels[16] == 0xFFFF0000 && pixels[31] == 0xFF0000FF &&
           pixels[255] == 0xFF0000FF && (pixels[0] >> 24) == 0 && (pixels[15] >> 24) == 0;
  })) << "the image pointer does not show";

  Allow(3);
  ASSERT_TRUE(host.WaitForLine("green set")) << host.Output();
  EXPECT_TRUE(test::WaitUntil(test::Deadline(), [&] {
    pixels = shown.Pixels(12, 10);
    if (pixels.size() != 120) return false;
    for (uint32_t pixel : pixels)
      if (pixel != 0xFF00FF00) return false;
    return true;
  })) << "the part of the sheet does not show";

  Allow(4);
  ASSERT_TRUE(host.WaitForLine("hidden", &line)) << host.Output();
  EXPECT_EQ(line, "hidden 1 0");
  EXPECT_TRUE(test::WaitUntil(test::Deadline(), [&] {
    pixels = shown.Pixels(12, 10);
    for (uint32_t pixel : pixels)
      if (pixel == 0xFF00FF00) return false;
    return true;
  })) << "the pointer still shows";
  Allow(5);
  ASSERT_TRUE(host.WaitForLine("pointer: done")) << host.Output();
  ExpectCleanEnd();
}

TEST_F(WindowX11Test, ScriptHandlesTheCloseButtonAfterSetHandleCloseAndCanHandItBack) {
  Run(R"lua(
local d = tarnwick.open_display{title = "Tarnwick close", width = 160, height = 120}
tarnwick.set_handle_close(d, true)
print("ready")
local closes = 0
local passes = tarnwick.run{event = function(e)
  on_event(e)
  if e.type == "close" then
    closes = closes + 1
    if closes == 1 then
      tarnwick.set_handle_close(d, false)
      print("close handled by the script")
    end
  end
end}
print(string.format("close: done after %d closes", closes))
)lua",
      "Tarnwick close");
  screen->RequestClose(window);
  ASSERT_TRUE(host.WaitForLine("close handled by the script")) << host.Output();
  // The loop went on; the second close ends it with the quit code.
  screen->RequestClose(window);
  ASSERT_TRUE(host.WaitForLine("quit")) << host.Output();
  ASSERT_TRUE(host.WaitForLine("close: done after 2 closes")) << host.Output();
  ExpectCleanEnd();
}

// The monitor list is the X server's screen.
TEST_F(WindowX11Test, MonitorsAreTheScreensOfTheXServer) {
  Run(R"lua(
tarnwick.require{}
print("ready")
for i, m in ipairs(tarnwick.monitors()) do
  print(string.format("monitor %d %d %d %d %d", i, m.x, m.y, m.width, m.height))
  local modes = tarnwick.screen_modes(i)
  local mode = modes[1]
  print(string.format("modes %d first %dx%d", #modes, mode.width, mode.height))
end
print("monitors: done")
)lua");
  std::string line;
  ASSERT_TRUE(host.WaitForLine("monitor 1", &line)) << host.Output();
  EXPECT_EQ(line, "monitor 1 0 0 1280 1024");
  ASSERT_TRUE(host.WaitForLine("modes", &line)) << host.Output();
  EXPECT_NE(line.find("first 1280x1024"), std::string::npos) << line;
  ASSERT_TRUE(host.WaitForLine("monitors: done")) << host.Output();
  ExpectCleanEnd();
}

}  // namespace
