// tarnwick-host running scripts headless: the script API against the loaded plug-in, errors,
// the main loop's limits and quitting, captures, and cleaning up after a script.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/capture_helpers.h"
#include "tests/support/text_files.h"

namespace {

// Runs the host program on Lua scripts and judges it from outside, by its exit status, the text it
// printed and the picture or sound it left. A test typically writes a short script to a temporary
// file, runs the host on it, deletes the file and compares the results. Three statuses are told
// apart: 0 for a script that ran to its end, 1 for a run that failed (a script error, a missing
// file, nothing to capture) and 2 for refused options. The parameterised suites take their cases
// from tables, so a new case is a new row.
std::string FirstLine(const std::string& text) {
  // Without a newline, find gives npos and substr then returns the whole text, so one unterminated
  // line works too.
  return text.substr(0, text.find('\n'));
}

class ScriptApi : public ::testing::TestWithParam<const char*> {};

TEST_P(ScriptApi, ChecksOfEveryPartPassAndNothingIsLeftOpen) {
  // What follows the script's path is handed to the script, so the examples folder arrives there
  // as arg[1].
  test::ProgramResult run = test::RunHost("--headless " + test::ScriptPath(GetParam()) + " " +
                                          std::string(TARNWICK_SOURCE_DIR) + "/examples");
  EXPECT_EQ(run.status, 0) << run.output;
  // Status 0 alone would also fit a script that checked nothing, so at least one report ending in
  // ": ok" must be in the output.
  EXPECT_NE(run.output.find(": ok"), std::string::npos) << run.output;
  // The word "warning" anywhere in the output fails the test, even when the status is 0.
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptApi,
                         ::testing::Values("api.lua", "api_audio.lua", "api_bitmaps.lua",
                                           "api_bitmaps_adapter.lua"));

// A script that fails: its exit status and the first line of what it printed.
struct ErrorCase {
  const char* name;
  const char* script;
  // Begins with the line number, since the expected text is put together as path, colon and this
  // message.
  const char* message;  // what follows "tarnwick-host: <script>:"
};

// GoogleTest uses this operator to show the parameter of a failed case; without it, it would dump
// the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
  return out << c.name;
}

class ScriptErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrors, PrintTheMessageWithFileAndLineAndExitWithOne) {
  // The path is part of the expected message, so the string is still needed after the file itself
  // is gone.
  std::string path = test::WriteTempFile("script.lua", GetParam().script);
  test::ProgramResult run = test::RunHost("--headless " + path);
  std::remove(path.c_str());
  EXPECT_EQ(run.status, 1) << run.output;
  // Only the first line is compared: the error must be the first thing printed, while whatever
  // follows it is left unchecked.
  EXPECT_EQ(FirstLine(run.output), "tarnwick-host: " + path + ":" + GetParam().message)
      << run.output;
  // This gives the case that stops in a frame callback its point: it fails with a display, a
  // double buffer and a brush still open, and no warning about them may appear.
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrors,
    ::testing::Values(
        ErrorCase{"LuaError", "local t = nil\nprint(t.field)\n",
                  "2: attempt to index a nil value (local 't')"},
        ErrorCase{"SyntaxError", "print('a'\n",
                  "2: ')' expected (to close '(' at line 1) near <eof>"},
        ErrorCase{"UnknownOption", "\ntarnwick.require{frobnicate = 1}\n",
                  "2: Unknown option! (frobnicate)"},
        ErrorCase{"LibraryRefusesAClosedDisplay",
                  "local d = tarnwick.open_display{width = 32, height = 32}\n"
                  "tarnwick.close_display(d)\nsdl.RenderClear(d)\n",
                  "3: bad argument #1 to 'sdl.RenderClear' (the display is closed)"},
        ErrorCase{"ErrorInAnEventCallback",
                  "tarnwick.open_display{width = 32, height = 32}\n"
                  "tarnwick.run{event = function(e) error('from ' .. e.type) end}\n",
                  "2: from show"},
        ErrorCase{"ErrorInAFrameCallbackLeavesOpenThingsClosed",
                  "local d = tarnwick.open_display{width = 32, height = 32}\n"
                  "tarnwick.begin_double_buffer(d)\n"
                  "local b = tarnwick.new_brush(d, 4, 4)\n"
                  "tarnwick.run{frame = function(i) if i == 3 then error('stop') end end}\n",
                  "4: stop"}));

// An error raised without a position is printed as it is.
TEST(ScriptErrors, AnErrorWithoutPositionIsPrintedAsItIs) {
  // Level 0 tells Lua's error function to add no file and line, so the host has only its own
  // prefix to put before "plain".
  std::string path = test::WriteTempFile("script.lua", "error('plain', 0)\n");
  test::ProgramResult run = test::RunHost("--headless " + path);
  std::remove(path.c_str());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(FirstLine(run.output), "tarnwick-host: plain");
}

TEST(MissingFiles, AreOneLineErrors) {
  test::ProgramResult script = test::RunHost("--headless /nonexistent/script.lua");
  EXPECT_EQ(script.status, 1);
  // The whole output is compared, final newline included, so a second line of any kind would fail.
  EXPECT_EQ(script.output, "tarnwick-host: /nonexistent/script.lua: No such file or directory\n");

  std::string path = test::WriteTempFile("script.lua", "print('never')\n");
  test::ProgramResult plugin = test::RunHost("--plugin /nonexistent/tarnwick.vmp " + path);
  std::remove(path.c_str());
  EXPECT_EQ(plugin.status, 1);
  // One line in all, which must hold the plug-in's path (checked next), leaves no room for the
  // script's "never": the host has to give up before running it.
  ASSERT_EQ(test::SplitLines(plugin.output).size(), 1u) << plugin.output;
  EXPECT_NE(plugin.output.find("/nonexistent/tarnwick.vmp"), std::string::npos);
}

// Scripts that print what the main loop did; the lines they must print.
struct LoopCase {
  const char* name;
  // Host options, placed before the script's path; after it they would go to the script instead.
  const char* arguments;
  const char* script;
  // The complete output in order. Lua's print puts a tab between its arguments, hence the \t in
  // the expected lines.
  std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const LoopCase& c) {
  return out << c.name;
}

class MainLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(MainLoop, EndsAsTheScriptAndTheCommandLineSay) {
  std::string path = test::WriteTempFile("loop.lua", GetParam().script);
  test::ProgramResult run =
      test::RunHost(std::string("--headless ") + GetParam().arguments + " " + path);
  std::remove(path.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(test::SplitLines(run.output), GetParam().lines) << run.output;
}

// The frame number starts at 0 and run returns the number of passes. With --frames 3 the callback
// sees 0, 1, 2 and run returns 3; the limit is then used up for the whole process, so the next run
// returns 0 and handle_events false. Quitting at i = 2 still counts that pass, giving 3, and the
// loop after it starts afresh: it returns false at i = 4 and so counts 5. In the last case
// --seconds 30 is only a backstop, because the loop ends by itself once the show event has come.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainLoop,
    ::testing::Values(
        LoopCase{"FramesLimitEndsEveryLoopForGood",
                 "--frames 3",
                 "print('ran', tarnwick.run{fps = 0, frame = function(i) print('frame', i) end})\n"
                 "print('again', tarnwick.run{})\n"
                 "print('handle', tarnwick.handle_events())\n",
                 {"frame\t0", "frame\t1", "frame\t2", "ran\t3", "again\t0", "handle\tfalse"}},
        LoopCase{"HandEventsCountAsFrames",
                 "--frames 4",
                 "local n = 0\nwhile tarnwick.handle_events() do n = n + 1 end\nprint(n)\n",
                 {"4"}},
        LoopCase{"QuitEndsTheCurrentLoopOnly",
                 "",
                 "print(tarnwick.run{fps = 0, frame = function(i)\n"
                 "  if i == 2 then tarnwick.quit() end end})\n"
                 "print(tarnwick.run{fps = 0, frame = function(i) return i < 4 end})\n",
                 {"3", "5"}},
        LoopCase{"SecondsLimitEndsALoopThatWaits",
                 "--seconds 0.2",
                 "tarnwick.open_display{width = 16, height = 16}\n"
                 "tarnwick.run{wait = true}\nprint('over')\n",
                 {"over"}},
        LoopCase{"SecondsLimitEndsAPacedLoop",
                 "--seconds 0.2",
                 "tarnwick.run{fps = 30}\nprint('over')\n",
                 {"over"}},
        LoopCase{"EventsArriveAsTables",
                 "--seconds 30",
                 "local d = tarnwick.open_display{width = 16, height = 16}\n"
                 "local shown = false\n"
                 "tarnwick.run{fps = 100, frame = function() return not shown end,\n"
                 "  event = function(e)\n"
                 "    print(e.type, e.host_type, e.shown, e.display == d)\n"
                 "    shown = shown or e.type == 'show' end}\n",
                 {"show\t8\ttrue\ttrue"}}));

// The screenshot is the first display's last frame: taken when it closes, whatever opens after.
TEST(Screenshot, IsTheFirstDisplaysLastFrame) {
  // Both displays have the same size, so only the colour tells them apart: the first is red and
  // closed before the second, blue one opens.
  std::string path =
      test::WriteTempFile("shot.lua",
                          "local a = tarnwick.open_display{width = 40, height = 30}\n"
                          "tarnwick.rect(a, 0, 0, 40, 30, 0xFFFF0000)\n"
                          "tarnwick.rect(a, 10, 10, 5, 5, 0x8000FF00)\n"
                          "tarnwick.close_display(a)\n"
                          "local b = tarnwick.open_display{width = 40, height = 30}\n"
                          "tarnwick.rect(b, 0, 0, 40, 30, 0xFF0000FF)\n");
  test::Picture picture;
  ASSERT_TRUE(test::RunForPicture(path, &picture));
  ASSERT_EQ(picture.width, 40);
  // Blue here would mean the second display was captured. The pixel at (12, 12) lies in the square
  // covering 10 to 14 both ways; its half-transparent green replaces the red, as blending would
  // have left a mix of the two.
  EXPECT_EQ(picture.At(0, 0), 0xFFFF0000u);
  // The window shows a pixel's colour whatever its alpha, and so does the capture.
  EXPECT_EQ(picture.At(12, 12), 0xFF00FF00u);
}

TEST(Screenshot, OfAScaledDoubleBufferedDisplayHasTheBufferSize) {
  // The window is twice the buffer in each direction, so a capture at window size would be 80 by
  // 60 and fail the size checks. The same frame is drawn and flipped twice.
  std::string path = test::WriteTempFile(
      "shot.lua",
      "local d = tarnwick.open_display{width = 80, height = 60, buffer_width = 40,\n"
      "                                buffer_height = 30}\n"
      "tarnwick.begin_double_buffer(d)\n"
      "for i = 1, 2 do\n"
      "  tarnwick.cls(d, 0x000000)\n"
      "  tarnwick.rect(d, 0, 0, 20, 30, 0xFF00FF00)\n"
      "  tarnwick.flip(d)\n"
      "end\n");
  test::Picture picture;
  ASSERT_TRUE(test::RunForPicture(path, &picture));
  ASSERT_EQ(picture.width, 40);
  ASSERT_EQ(picture.height, 30);
  // The green rectangle covers columns 0 to 19 and all 30 rows, so these two pixels sit on either
  // side of its edge and would show a shift or smoothing. The black was cleared with alpha 0 but
  // is captured as opaque.
  EXPECT_EQ(picture.At(19, 29), 0xFF00FF00u);
  EXPECT_EQ(picture.At(20, 0), 0xFF000000u);
}

TEST(Captures, WithNothingToCaptureFail) {
  std::string png = test::TempPath("frame.png");
  std::string wav = test::TempPath("sound.wav");
  std::string path = test::WriteTempFile("empty.lua", "print('nothing shown')\n");
  test::ProgramResult run = test::RunHost("--screenshot " + png + " " + path);
  // The script itself has no error; the status is 1 because a screenshot was asked for and no
  // display was ever opened.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("no frame was presented"), std::string::npos) << run.output;
  // A run with --wav records silence when the script plays nothing.
  run = test::RunHost("--headless --wav " + wav + " " + path);
  // Both runs use this script, so it can go only after the second.
  std::remove(path.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  test::Sound sound;
  // The file has to exist and load even though it holds no frames: a missing file fails here, not
  // at the count below.
  ASSERT_TRUE(test::LoadSound(wav, &sound));
  std::remove(wav.c_str());
  EXPECT_EQ(sound.Frames(), 0u);
}

TEST(Arguments, ReachTheScriptAndBadOptionsAreRefused) {
  std::string path = test::WriteTempFile("args.lua", "print(#arg, arg[1], arg[2])\n");
  test::ProgramResult run = test::RunHost("--headless " + path + " one --two");
  EXPECT_EQ(run.status, 0) << run.output;
  // Two arguments are counted, because the script's own path is not in #arg. "--two" looks like an
  // option but stands after the script, so the host passes it on untouched.
  EXPECT_EQ(run.output, "2\tone\t--two\n");
  // Three kinds of bad option: a value that is no number, a negative time and a missing value.
  // They end with 2, which sets them apart from a script that failed with 1.
  EXPECT_EQ(test::RunHost("--frames many " + path).status, 2);
  EXPECT_EQ(test::RunHost("--seconds -1 " + path).status, 2);
  EXPECT_EQ(test::RunHost("--screenshot").status, 2);
  std::remove(path.c_str());
}

}  // namespace
