// Runs under --watch: os.exit ends the watched run with its status, and each reload of a replayed
// run plays the session again from its first pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/text_files.h"

namespace {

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

}  // namespace
