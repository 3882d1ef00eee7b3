// The screenshot of a run shows what the window shows: the same pixels the X server has for the
// window, for single- and double-buffered displays, with colours whose alpha is 0, partial or
// full.
#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/x_server.h"
#include "tests/x11/x_requests.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Draws colours with alpha 0, 0x80 and 0xFF over a background, then waits for the window's
// close; with "double" as its argument on a double-buffered display, drawing every pass.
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
  tarnwick.run{fps = 30, frame = function() tarnwick.cls(d) ; draw() ; tarnwick.flip(d) end}
else
  draw()
  print("ready")
  tarnwick.run{wait = true}
end
)";

using Clock = std::chrono::steady_clock;

// The window's own area as the X server has it, as 0xRRGGBB words.
bool WindowPixels(Display* display, Window window, std::vector<uint32_t>* pixels) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
      attributes.width != kWidth || attributes.height != kHeight)
    return false;
  XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  pixels->resize(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      auto channel = [p](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
          mask >>= 1;
          ++shift;
        }
        return static_cast<uint32_t>((p >> shift) & 0xFF);
      };
      (*pixels)[static_cast<size_t>(y) * kWidth + x] = (channel(image->red_mask) << 16) |
                                                       (channel(image->green_mask) << 8) |
                                                       channel(image->blue_mask);
    }
  XDestroyImage(image);
  return true;
}

class CaptureX11Test : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.error();
    display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display != nullptr) XCloseDisplay(display);
  }

  test::XServer server;
  Display* display = nullptr;
};

TEST_P(CaptureX11Test, ScreenshotHoldsThePixelsTheWindowShows) {
  std::string script = test::TempPath("capture.lua");
  std::ofstream(script) << kScript;
  std::string png = test::TempPath("capture.png");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--screenshot", png, script, GetParam()}));
  test::ProgramResult search = test::RunProgram("xdotool search --sync --name '^capture$'");
  ASSERT_EQ(search.status, 0) << search.output;
  Window window = std::stoul(search.output);

  // The window shows the whole drawing once it is mapped and the last thing drawn, the line, has
  // reached it. Until then, and until the deadline, the window is read again.
  if (std::string(GetParam()) == "single") {
    ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
  }
  std::vector<uint32_t> shown;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  bool drawn = false;
  while (!drawn && Clock::now() < deadline)
    drawn = WindowPixels(display, window, &shown) && shown[30 * kWidth + 10] == 0xFFC000 &&
            shown[46 * kWidth + 60] == 0x102030 && shown[0 * kWidth + 63] != 0x102030;
  ASSERT_TRUE(drawn) << host.Output();

  test::RequestClose(display, window);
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
      uint32_t expected = 0xFF000000u | shown[static_cast<size_t>(y) * kWidth + x];
      if (picture.At(x, y) != expected && different++ < 5)
        ADD_FAILURE() << "at (" << x << ", " << y << ") the window shows " << std::hex << expected
                      << " and the screenshot " << picture.At(x, y);
    }
  EXPECT_EQ(different, 0);
}

INSTANTIATE_TEST_SUITE_P(Displays, CaptureX11Test, ::testing::Values("single", "double"));

}  // namespace
