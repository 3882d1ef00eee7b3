// Replays that end in the recording's state, recordings that survive the end of the process, and
// a clock whose limits fall on the pass they name.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

// tarnwick-host headless on the GL path (the test programs set SDL's dummy driver, whose
// software renderer knows nothing of GL surfaces).
test::ProgramResult RunHostOnGl(const std::string& arguments) {
  return test::RunProgram("env -u SDL_VIDEODRIVER " + std::string(TARNWICK_HOST_PATH) + " " +
                          arguments);
}

// A pointer moved by the replay is where the script finds it: by tarnwick.mouse and by
// pointer_position, buttons included, headless.
TEST(Replay, SetsThePointerFromTheRecordedMotion) {
  std::string script = test::WriteTempFile("pointer.lua", R"lua(
local d = tarnwick.open_display{width = 64, height = 48}
tarnwick.run{frame = function(n)
  if n == 5 or n == 9 then
    local x, y, left = tarnwick.mouse(d)
    local px, py = tarnwick.pointer_position(d)
    print(n, x, y, left, px, py)
  end
end}
)lua");
  std::string session = test::WriteTempFile("pointer.txt",
                                            "tarnwick input 1\n"
                                            "3 motion 1 37 21 37 21\n"
                                            "4 button 1 down 1 37 21\n"
                                            "7 motion 1 10 40 -27 19 buttons=1\n"
                                            "8 button 1 up 1 10 40\n"
                                            "10 end\n");
  test::ProgramResult run = test::RunHost("--headless --replay " + session + " " + script);
  std::remove(script.c_str());
  std::remove(session.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "5\t37\t21\ttrue\t37\t21\n9\t10\t40\tfalse\t10\t40\n");
}

// A display whose buffer follows its window, resized in the session, ends with a frame of the new
// size drawn whole; so does one moved to a new size by the script.
TEST(Replay, AResizedWindowEndsWithAWholeFrameOfItsNewSize) {
  std::string script = test::WriteTempFile("resize.lua", R"lua(
local d = tarnwick.open_display{width = 320, height = 200, resize_buffer = true}
tarnwick.begin_double_buffer(d)
tarnwick.run{frame = function(n)
  if arg[1] == "move" and n == 2 then tarnwick.move_display(d, 0, 0, 400, 300) end
  local w, h = tarnwick.size(d)
  tarnwick.cls(d, 0xFF2040A0)
  tarnwick.rect(d, w - 8, h - 8, 8, 8, 0xFFFFFF00)
  tarnwick.flip(d)
end}
)lua");
  std::string session = test::WriteTempFile("resize.txt",
                                            "tarnwick input 1\n"
                                            "3 window 1 resized 400 300\n"
                                            "3 window 1 size_changed 400 300\n"
                                            "6 end\n");
  for (std::string how : {"--replay " + session + " " + script, "--frames 5 " + script + " move"}) {
    SCOPED_TRACE(how);
    std::string shot = test::TempPath("resize.png");
    test::ProgramResult run =
        RunHostOnGl("--headless --fixed-dt 0.02 --screenshot " + shot + " " + how);
    EXPECT_EQ(run.output.find("software renderer"), std::string::npos) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    test::Picture picture;
    ASSERT_TRUE(test::LoadPicture(shot, &picture));
    EXPECT_EQ(picture.width, 400);
    EXPECT_EQ(picture.height, 300);
    EXPECT_EQ(picture.At(0, 0), 0xFF2040A0u);
    EXPECT_EQ(picture.At(399, 0), 0xFF2040A0u);
    EXPECT_EQ(picture.At(0, 299), 0xFF2040A0u);
    EXPECT_EQ(picture.At(396, 296), 0xFFFFFF00u);
    std::remove(shot.c_str());
  }
  std::remove(script.c_str());
  std::remove(session.c_str());
}

// A display that was not opened to grow cannot grow headless, where its GL surface keeps its
// size: it says so rather than draw a part of its frame.
TEST(Headless, ADisplayNotOpenedToGrowSaysWhyItCannot) {
  std::string script =
      test::WriteTempFile("grow.lua",
                          "local d = tarnwick.open_display{width = 320, height = 200}\n"
                          "print(pcall(tarnwick.move_display, d, 0, 0, 400, 300))\n");
  test::ProgramResult run = RunHostOnGl("--headless " + script);
  std::remove(script.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("false\ttarnwick.move_display: headless, this display's window grows "
                            "to 320 x 200 at most, not 400 x 300"),
            std::string::npos)
      << run.output;
}

// Every replayed event arrives in the pass it was recorded in, whatever the dt: passes of a
// millisecond, of no time, of three, and a session with no dt line at all.
TEST(Replay, EveryEventArrivesInItsPassAtAnyDt) {
  std::string script = test::WriteTempFile("wheels.lua", R"lua(
local d = tarnwick.open_display{width = 16, height = 16}
local pass = 0
tarnwick.run{fps = 0, event = function(e)
  if e.type == "wheel" then io.write(pass + 1, " ") end
end, frame = function(n) pass = n + 1 end}
print(string.format("t=%.3f", tarnwick.time()))
)lua");
  struct Case {
    const char* dt;  // the session's dt line, or none
    const char* time;
  };
  for (const Case& c : {Case{"1 dt 0.001\n", "t=0.030"}, Case{"1 dt 0\n", "t=0.000"},
                        Case{"1 dt 0.003\n", "t=0.090"}, Case{"", "t=0.500"}}) {
    SCOPED_TRACE(c.dt);
    std::string text = std::string("tarnwick input 1\n") + c.dt;
    std::string expected;
    for (int pass = 2; pass <= 29; pass += 3) {
      text += std::to_string(pass) + " wheel 1 0 1\n";
      expected += std::to_string(pass) + " ";
    }
    std::string session = test::WriteTempFile("wheels.txt", text + "30 end\n");
    test::ProgramResult run = test::RunHost("--headless --replay " + session + " " + script);
    std::remove(session.c_str());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, expected + c.time + "\n");
  }
  std::remove(script.c_str());
}

// The stepped clock is pass × dt: a limit of one second at a dt of 0.1 falls on the tenth pass.
TEST(FixedDt, ALimitFallsOnThePassItNames) {
  std::string script = test::WriteTempFile("tenth.lua",
                                           "local passes = tarnwick.run{}\n"
                                           "print(passes, tarnwick.time() == 1.0)\n");
  test::ProgramResult run = test::RunHost("--headless --fixed-dt 0.1 --seconds 1 " + script);
  std::remove(script.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "10\ttrue\n");
}

// After a stall of a second the loop catches up a quarter second of update steps on the real
// clock, whether the input is recorded or not, and the replay of that recording does the same.
TEST(Record, ChangesNotWhatTheScriptSees) {
  std::string script = test::WriteTempFile("stall.lua", R"lua(
local d = tarnwick.open_display{width = 16, height = 16}
local steps, after = 0, nil
tarnwick.run{step = 1 / 60, update = function() steps = steps + 1 end, frame = function(n)
  if n == 3 then steps = 0; os.execute("sleep 1") end
  if n == 4 then after = steps end
  if n == 6 then tarnwick.quit() end
end}
print("steps after the stall: " .. after)
)lua");
  std::string session = test::TempPath("stall.txt");
  test::ProgramResult plain = test::RunHost("--headless " + script);
  test::ProgramResult recorded = test::RunHost("--headless --record " + session + " " + script);
  test::ProgramResult replayed = test::RunHost("--headless --replay " + session + " " + script);
  std::remove(script.c_str());
  std::remove(session.c_str());
  for (const test::ProgramResult* run : {&plain, &recorded, &replayed}) {
    EXPECT_EQ(run->status, 0) << run->output;
    EXPECT_EQ(run->output, "steps after the stall: 15\n");
  }
}

// The recording is on the disk pass by pass: killed without a chance to finish, it keeps every
// pass before the one under way, each line whole.
TEST(Record, SurvivesAKill) {
  std::string script = test::WriteTempFile("long.lua", R"lua(
local d = tarnwick.open_display{width = 16, height = 16}
tarnwick.run{fps = 0, frame = function(n) if n == 500 then print("pass 500") end end}
)lua");
  std::string text = "tarnwick input 1\n1 dt 0.016666666666666666\n";
  for (int pass = 1; pass <= 100000; ++pass) text += std::to_string(pass) + " wheel 1 0 1\n";
  std::string session = test::WriteTempFile("long.txt", text);
  std::string recording = test::TempPath("killed.txt");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--replay", session, "--record", recording, script}));
  ASSERT_TRUE(host.WaitForLine("pass 500")) << host.Output();
  host.Signal(SIGKILL);
  host.Wait();
  std::string kept = test::ReadFile(recording);
  std::remove(script.c_str());
  std::remove(session.c_str());
  std::remove(recording.c_str());
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\n');
  EXPECT_EQ(kept.rfind("tarnwick input 1\n1 dt 0.016666666666666666\n1 wheel 1 0 1\n", 0), 0u);
  // Pass 500 printed after its lines were written.
  EXPECT_NE(kept.find("\n500 wheel 1 0 1\n"), std::string::npos);
  EXPECT_EQ(kept.find(" end\n"), std::string::npos);
}

}  // namespace
