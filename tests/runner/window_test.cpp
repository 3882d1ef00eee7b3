// Display control and the pointer through tarnwick-host, headless: the checks of the window and
// pointer scripts, the frames shown after the buffer changes size, and a display whose new buffer
// the plug-in could not make.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/capture_helpers.h"
#include "tests/support/text_files.h"

namespace {

class WindowScripts : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowScripts, ChecksPassAndNothingIsLeftOpen) {
  test::ProgramResult run = test::RunHost("--headless " + test::ScriptPath(GetParam()));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("api: ok"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Scripts, WindowScripts,
                         ::testing::Values("api_window.lua", "api_pointer.lua"));

// A script that changes a display's buffer, and what its last frame must hold.
struct BufferCase {
  const char* name;
  const char* script;
  int width;
  int height;
  std::vector<std::pair<std::pair<int, int>, uint32_t>> pixels;
};

std::ostream& operator<<(std::ostream& out, const BufferCase& c) {
  return out << c.name;
}

class BufferFrames : public ::testing::TestWithParam<BufferCase> {};

TEST_P(BufferFrames, HaveTheNewSizeAndStartBlack) {
  const BufferCase& c = GetParam();
  std::string script = test::WriteTempFile("window.lua", c.script);
  test::Picture picture;
  test::ProgramResult run;
  ASSERT_TRUE(test::RunForPicture(script, &picture, &run));
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
  ASSERT_EQ(picture.width, c.width);
  ASSERT_EQ(picture.height, c.height);
  for (const auto& [at, colour] : c.pixels)
    EXPECT_EQ(picture.At(at.first, at.second) & 0xFFFFFF, colour)
        << "at (" << at.first << ", " << at.second << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BufferFrames,
    ::testing::Values(
        // The red drawn before is gone; the new buffer is black but for the new pixel.
        BufferCase{"SingleBuffered",
                   "local d = tarnwick.open_display{width = 64, height = 48}\n"
                   "tarnwick.rect(d, 0, 0, 64, 48, 0xFFFF0000)\n"
                   "tarnwick.set_buffer_size(d, 20, 10)\n"
                   "tarnwick.pixel(d, 19, 9, 0xFF00FF00)\n",
                   20,
                   10,
                   {{{0, 0}, 0x000000}, {{18, 9}, 0x000000}, {{19, 9}, 0x00FF00}}},
        // Growing: the whole larger buffer is black, also where the old one never reached.
        BufferCase{"Grown",
                   "local d = tarnwick.open_display{width = 16, height = 16}\n"
                   "tarnwick.rect(d, 0, 0, 16, 16, 0xFFFFFFFF)\n"
                   "tarnwick.set_buffer_size(d, 90, 70)\n",
                   90,
                   70,
                   {{{0, 0}, 0x000000}, {{15, 15}, 0x000000}, {{89, 69}, 0x000000}}},
        // Double-buffered and shown scaled before the change: the next frame has the new size
        // and is drawn whole, not into a back buffer of the old size.
        BufferCase{"DoubleBufferedAndScaled",
                   "local d = tarnwick.open_display{width = 64, height = 64,\n"
                   "                                buffer_width = 32, buffer_height = 32}\n"
                   "tarnwick.begin_double_buffer(d)\n"
                   "tarnwick.cls(d, 0xFF0000) ; tarnwick.flip(d) ; tarnwick.flip(d)\n"
                   "tarnwick.set_buffer_size(d, 48, 40)\n"
                   "tarnwick.cls(d, 0x0000FF)\n"
                   "tarnwick.rect(d, 40, 32, 8, 8, 0xFF00FF00)\n"
                   "tarnwick.flip(d)\n",
                   48,
                   40,
                   {{{0, 0}, 0x0000FF}, {{39, 31}, 0x0000FF}, {{47, 39}, 0x00FF00}}},
        // With resize_buffer the buffer takes the size the script gives the window.
        BufferCase{
            "FollowingTheWindow",
            "local d = tarnwick.open_display{width = 40, height = 30, resize_buffer = true}\n"
            "tarnwick.move_display(d, 0, 0, 50, 35)\n"
            "local w, h = tarnwick.size(d)\n"
            "tarnwick.rect(d, w - 1, h - 1, 1, 1, 0xFFFFFF00)\n",
            50,
            35,
            {{{0, 0}, 0x000000}, {{49, 34}, 0xFFFF00}}}));

// A change the plug-in cannot make (SDL refuses the frame texture) raises its error and leaves
// the display without a buffer: drawing, clearing, double buffering, event handling and the
// capture go on without touching it, and a later change gives the display a buffer again.
TEST(BufferSize, AFailedChangeLeavesADisplayWithoutBufferThatDrawingLeavesAlone) {
  std::string script = test::WriteTempFile("window.lua", R"lua(
local d = tarnwick.open_display{width = 32, height = 24}
local follows = tarnwick.open_display{width = 40, height = 30, resize_buffer = true}
local bitmap = tarnwick.new_bitmap(4, 4, function() return 0xFFFFFFFF end)
tarnwick.rect(d, 0, 0, 32, 24, 0xFFFF0000)
local ok, e = pcall(tarnwick.set_buffer_size, d, 777, 10)
print("set_buffer_size: " .. tostring(ok) .. " " .. tostring(e))
ok, e = pcall(tarnwick.move_display, follows, 0, 0, 777, 20)
print("move_display: " .. tostring(ok) .. " " .. tostring(e))
for _, display in ipairs{d, follows} do
  tarnwick.rect(display, 0, 0, 8, 8, 0xFF00FF00)
  tarnwick.pixel(display, 1, 1, 0xFF00FF00)
  tarnwick.line(display, 0, 0, 31, 23, 0xFF00FF00)
  tarnwick.blit(display, bitmap, 2, 2)
  tarnwick.cls(display, 0x00FF00)
  tarnwick.begin_double_buffer(display)
  tarnwick.cls(display, 0x00FF00)
  tarnwick.flip(display)
  tarnwick.end_double_buffer(display)
  local w, h = tarnwick.size(display)
  print(string.format("size %dx%d", w, h))
end
tarnwick.run{frame = function(n) return n < 3 end}
tarnwick.set_buffer_size(d, 16, 12)
tarnwick.rect(d, 0, 0, 8, 12, 0xFF00FF00)
print("failed change: done")
)lua");
  std::string png = test::TempPath("frame.png");
  test::ProgramResult run = test::RunProgram(
      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "
      "TARNWICK_REFUSE_TEXTURE_WIDTH=777 LD_PRELOAD=" TARNWICK_REFUSE_TEXTURE " " TARNWICK_HOST_PATH
      " --headless --screenshot " +
      png + " " + script);
  std::remove(script.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(
      run.output.find("set_buffer_size: false Error creating SDL texture! (buffer of 777 x 10)"),
      std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("move_display: false Error creating SDL texture! (buffer of 777 x 20)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("size 32x24\nsize 40x30\nfailed change: done"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(png, &picture)) << png;
  std::remove(png.c_str());
  ASSERT_EQ(picture.width, 16);
  ASSERT_EQ(picture.height, 12);
  EXPECT_EQ(picture.At(7, 11) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(picture.At(8, 0) & 0xFFFFFF, 0x000000u);
}

}  // namespace
