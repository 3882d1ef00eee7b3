// Faults that a run's state kept outside the run, or C++ failures crossing into Lua, used to
// cause: os.exit under --watch, a replay after a reload, memory running out inside a function, a
// script that sets text in hundreds of sizes with few files allowed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

// Limits of the address space do not mix with the sanitizers' shadow memory.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

TEST(WatchedRun, OsExitEndsWithItsStatus) {
  std::string script = test::WriteTempFile("watched_exit.lua",
                                           "tarnwick.open_display{width = 8, height = 8}\n"
                                           "os.exit(3)\n");
  test::ProgramResult run = test::RunHost("--headless --watch " + script);
  std::remove(script.c_str());
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_EQ(run.output, "");
}

// Each reload replays the session from its first pass: the key of pass 3 comes again.
TEST(WatchedRun, EachReloadReplaysFromTheFirstPass) {
  const std::string body =
      "local d = tarnwick.open_display{width = 8, height = 8}\n"
      "local pass = 0\n"
      "tarnwick.run{fps = 0, frame = function(n) pass = n end, event = function(e)\n"
      "  if e.type == 'key' and e.pressed then print('key in pass ' .. pass) end\n"
      "end}\n";
  std::string script = test::WriteTempFile("watched_replay.lua", body);
  std::string session = test::WriteTempFile("watched_replay.txt",
                                            "tarnwick input 1\n"
                                            "1 dt 0.016666666666666666\n"
                                            "3 key 1 down A\n"
                                            "4 key 1 up A\n"
                                            "100000000 end\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--watch", "--replay", session, script}));
  std::string first, again;
  ASSERT_TRUE(host.WaitForLine("key in pass", &first)) << host.Output();
  std::ofstream(script) << body << "-- saved again\n";
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: " + script + " changed")) << host.Output();
  ASSERT_TRUE(host.WaitForLine("key in pass", &again)) << host.Output();
  EXPECT_EQ(again, first);
  host.Signal(SIGTERM);
  host.Wait();
  std::remove(script.c_str());
  std::remove(session.c_str());
}

// A tone too large for the memory the process may have (460 MB of samples, 300 MB of address
// space) is a script error that pcall catches, not an abort.
TEST(OutOfMemory, IsAScriptErrorThatPcallCatches) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "a limit of the address space stops the sanitizer";
  std::string script = test::WriteTempFile("big_tone.lua",
                                           "local ok, why = pcall(tarnwick.tone, {seconds = 600, "
                                           "rate = 192000, format = 's16_stereo'})\n"
                                           "print(ok, why)\n"
                                           "print(pcall(tarnwick.tone, {seconds = 0.1}))\n");
  test::ProgramResult run =
      test::RunProgram("ulimit -v 300000; exec " + std::string(TARNWICK_HOST_PATH) +
                       " --headless " + script + " 2>&1");
  std::remove(script.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(test::Contains(run.output, "false\ttarnwick.tone: not enough memory\n"))
      << run.output;
  EXPECT_TRUE(test::Contains(run.output, "true\ttarnwick.sound")) << run.output;
}

// The fonts of many sizes are not all kept open: with 256 files allowed, 400 sizes are set, and
// the script can open a file afterwards.
TEST(FontCache, ManySizesKeepFewFilesOpen) {
  std::string data = test::TempPath("fonts_then_file.txt");
  std::ofstream(data) << "still opens\n";
  std::string script =
      test::WriteTempFile("many_sizes.lua",
                          "for size = 1, 400 do\n"
                          "  local w, h = tarnwick.measure_text('Ag', {size = size})\n"
                          "  assert(h > 0)\n"
                          "end\n"
                          "print(io.open(arg[1]):read('l'))\n");
  test::ProgramResult run =
      test::RunProgram("ulimit -n 256; exec " + std::string(TARNWICK_HOST_PATH) + " --headless " +
                       script + " " + data + " 2>&1");
  std::remove(script.c_str());
  std::remove(data.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "still opens\n");
}

}  // namespace
