// The screenshot of a run shows what the window shows: the same pixels the X server has for the
// window, for single- and double-buffered displays, with colours whose alpha is 0, partial or
// full.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/text_files.h"
#include "tests/support/wait.h"
#include "tests/support/x_screen.h"
#include "tests/support/x_server.h"
#include "tests/x11/runner_windows.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Draws colours with alpha 0, 0x80 and 0xFF over a background, then waits for the window's
// close; with "double" as its argument on a double-buffered display, drawing every pass. Prints
// "ready" once the display and its renderer exist, so its window is the one that stays.
constexpr char kScript[] = R"(
local d = tarnwick.open_display{title = "capture", width = 64, height = 48}
local function draw()
  tarnwick.rect(d, 0, 0, 64, 48, 0xFF102030)
  tarnwick.rect(d, 4, 4, 20, 20, 0x00FF0000)
  tarnwick.rect(d, 30, 4, 20, 20, 0x8000FF00)
  tarnwick.rect(d, 4, 28, 20, 16, 0xFFFFC000)
  tarnwick.line(d, 0, 47, 63, 0, 0x40FFFFFF)
end
if arg[1] == "double" then
  tarnwick.begin_double_buffer(d)
  print("ready")
  tarnwick.run{fps = 30, frame = function() tarnwick.cls(d) ; draw() ; tarnwick.flip(d) end}
else
  draw()
  print("ready")
  tarnwick.run{wait = true}
end
)";

using CaptureX11Test = test::RunnerWindowsTest<::testing::TestWithParam<const char*>>;

TEST_P(CaptureX11Test, ScreenshotHoldsThePixelsTheWindowShows) {
  std::string script = test::WriteTempFile("capture.lua", kScript);
  std::string png = test::TempPath("capture.png");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--screenshot", png, script, GetParam()}));
  ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("capture", test::Deadline(), &window)) << host.Output();

  // The window shows the whole drawing once it is mapped and the last thing drawn, the line, has
  // reached it. Until then, and until the deadline, the window's place and pixels are read again.
  test::WindowShot shown;
  ASSERT_TRUE(screen->WaitUntilShows(
      window, test::Deadline(),
      [](const test::WindowShot& s) {
        return s.place.width == kWidth && s.place.height == kHeight && s.At(10, 30) == 0xFFC000 &&
               s.At(60, 46) == 0x102030 && s.At(63, 0) != 0x102030;
      },
      &shown))
      << shown.Describe({{10, 30}, {60, 46}, {63, 0}}) << "\n"
      << host.Output();

  screen->RequestClose(window);
  ASSERT_EQ(host.Wait(), 0) << host.Output();
  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(png, &picture)) << host.Output();
  std::remove(png.c_str());
  std::remove(script.c_str());
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  int different = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t expected = 0xFF000000u | shown.At(x, y);
      if (picture.At(x, y) != expected && different++ < 5)
        ADD_FAILURE() << "at (" << x << ", " << y << ") the window shows " << std::hex << expected
                      << " and the screenshot " << picture.At(x, y);
    }
  EXPECT_EQ(different, 0);
}

INSTANTIATE_TEST_SUITE_P(Displays, CaptureX11Test, ::testing::Values("single", "double"));

}  // namespace
