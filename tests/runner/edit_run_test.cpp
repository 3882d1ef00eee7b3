// The edit-run loop headless: a script error's text (the traceback of the script's own functions),
// printed at once without a window; --watch running the script again after a save, waiting after
// an error for the next save; keys by name.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/folder.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"

namespace {

using test::Folder;

// The traceback names the script's functions with file and line; the frames of C functions (the
// runner's tarnwick.run, Lua's error) are left out.
TEST(ErrorText, HasTheScriptsFramesWithoutTheRunnersAndPrintsAtOnceHeadless) {
  Folder folder;
  std::string path = folder.File("fail.lua");
  folder.Write("fail.lua",
               "local d = tarnwick.open_display{width = 32, height = 32}\n"
               "local function jam(n) error('jammed at ' .. n) end\n"
               "tarnwick.run{frame = function(n) if n == 2 then jam(n) end end}\n");
  test::ProgramResult run = test::RunHost(path);  // the tests' environment has no windows
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output, "tarnwick-host: " + path + ":2: jammed at 2\nstack traceback:\n\t" + path +
                            ":2: in upvalue 'jam'\n\t" + path + ":3: in function <" + path +
                            ":3>\n\t" + path + ":3: in main chunk\n");
}

TEST(KeyNames, NameTheKeysOfTheKeysTableAndKeyDownTakesThem) {
  Folder folder;
  folder.Write("keys.lua",
               "local k = tarnwick.keys\n"
               "print(k.a, k['0'], k['+'], k['*'], k.escape, k.f16)\n"
               "print(tarnwick.key_down('a'), tarnwick.key_down('left'), tarnwick.key_down('+'))\n"
               "print(pcall(tarnwick.key_down, 'A'))\n"
               "print(pcall(tarnwick.key_down, 'shift'))\n"
               "print(pcall(tarnwick.key_down, true))\n");
  test::ProgramResult run = test::RunHost("--headless " + folder.File("keys.lua"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "97\t48\t43\t42\t275\t290\n"
            "false\tfalse\tfalse\n"
            "false\tbad argument #1 to 'tarnwick.key_down' (no key is named 'A')\n"
            "false\tbad argument #1 to 'tarnwick.key_down' (no key is named 'shift')\n"
            "false\tbad argument #1 to 'tarnwick.key_down' (key code or name expected, got "
            "boolean)\n");
}

// Headless, a version that fails waits for the next save; a file loaded with dofile is watched
// too; a signal ends the wait with its status.
TEST(Watch, HeadlessWaitsAfterAnErrorForTheNextSave) {
  Folder folder;
  folder.Write("helper.lua", "return 1\n");
  auto version = [&](const std::string& body) {
    return "local helper = dofile(arg[0]:match('^(.*)/') .. '/helper.lua')\n"
           "tarnwick.open_display{width = 32, height = 32}\n" +
           body + "\ntarnwick.run{fps = 100}\n";
  };
  folder.Write("game.lua", version("print('version 1, helper ' .. helper)"));
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--watch", folder.File("game.lua")}));
  ASSERT_TRUE(host.WaitForLine("version 1, helper 1")) << host.Output();

  folder.Replace("game.lua", version("error('version 2 broke', 0)"));
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: " + folder.File("game.lua") + " changed; running "))
      << host.Output();
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: version 2 broke")) << host.Output();
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: waiting for a change")) << host.Output();

  folder.Replace("game.lua", version("print('version 3, helper ' .. helper)"));
  ASSERT_TRUE(host.WaitForLine("version 3, helper 1")) << host.Output();
  folder.Write("helper.lua", "return 2\n");
  ASSERT_TRUE(
      host.WaitForLine("tarnwick-host: " + folder.File("helper.lua") + " changed; running "))
      << host.Output();
  ASSERT_TRUE(host.WaitForLine("version 3, helper 2")) << host.Output();

  folder.Replace("game.lua", "error('last', 0)\n");
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: waiting for a change")) << host.Output();
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 128 + SIGTERM) << host.Output();
  EXPECT_EQ(host.Output().find("warning"), std::string::npos) << host.Output();
}

// A required file that does not load is watched too: saving it mended runs the script again.
TEST(Watch, ARequiredFileThatFailsToLoadIsWatched) {
  Folder folder;
  folder.Write("piece.lua", "return 'piece' ..\n");
  folder.Write("game.lua",
               "package.path = arg[0]:match('^(.*)/') .. '/?.lua;' .. package.path\n"
               "print('loaded ' .. require('piece'))\n"
               "tarnwick.run{fps = 100}\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--watch", folder.File("game.lua")}));
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: error loading module 'piece'")) << host.Output();
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: waiting for a change")) << host.Output();
  folder.Replace("piece.lua", "return 'piece mended'\n");
  ASSERT_TRUE(host.WaitForLine("loaded piece mended")) << host.Output();
  host.Signal(SIGINT);
  EXPECT_EQ(host.Wait(), 128 + SIGINT) << host.Output();
}

// Without --watch, or with a limit of passes, an error ends the run at once.
TEST(Watch, WithALimitAnErrorEndsTheRun) {
  Folder folder;
  folder.Write("fail.lua", "error('at once', 0)\n");
  test::ProgramResult run =
      test::RunHost("--headless --watch --frames 10 " + folder.File("fail.lua"));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output, "tarnwick-host: at once\nstack traceback:\n\t" + folder.File("fail.lua") +
                            ":1: in main chunk\n");
}

}  // namespace

namespace {

// A version that prints its name and runs its loop until it is replaced.
std::string Looping(const std::string& name) {
  return "print('" + name + "')\ntarnwick.run{fps = 100}\n";
}

// A script reached through a link is run again when the file the link names is saved, in a
// folder of its own.
TEST(Watch, ALinkedScriptRunsAgainWhenTheFileItNamesIsSaved) {
  Folder real, links;
  real.Write("game.lua", Looping("version 1"));
  ASSERT_EQ(symlink(real.File("game.lua").c_str(), links.File("linked.lua").c_str()), 0);
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--watch", links.File("linked.lua")}));
  ASSERT_TRUE(host.WaitForLine("version 1")) << host.Output();
  real.Replace("game.lua", Looping("version 2"));
  EXPECT_TRUE(host.WaitForLine("version 2")) << host.Output();
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 143) << host.Output();
}

// The script's folder removed and made again, as some tools do on a checkout: the run says so
// and runs the version found there once it is back.
TEST(Watch, AFolderMadeAgainIsWatchedAgain) {
  Folder outer;
  std::string inner = outer.File("src");
  ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
  std::ofstream(inner + "/game.lua") << Looping("version 1");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--watch", inner + "/game.lua"}));
  ASSERT_TRUE(host.WaitForLine("version 1")) << host.Output();
  ASSERT_EQ(std::system(("rm -rf '" + inner + "'").c_str()), 0);
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: --watch: the folder " + inner + " is gone"))
      << host.Output();
  ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
  std::ofstream(inner + "/game.lua") << Looping("version 2");
  EXPECT_TRUE(host.WaitForLine("version 2")) << host.Output();
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 143) << host.Output();
}

// A save caught between the truncation of the file and its writing runs an empty version: it
// waits for the next save rather than end the run.
TEST(Watch, AnEmptyVersionWaitsForTheNextSave) {
  Folder folder;
  folder.Write("game.lua", Looping("version 1"));
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--watch", folder.File("game.lua")}));
  ASSERT_TRUE(host.WaitForLine("version 1")) << host.Output();
  folder.Write("game.lua", "");
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: " + folder.File("game.lua") +
                               " ended at once; waiting for a change of the script"))
      << host.Output();
  folder.Write("game.lua", Looping("version 2"));
  EXPECT_TRUE(host.WaitForLine("version 2")) << host.Output();
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 143) << host.Output();
}

// A version stuck in an endless loop of its own, outside any tarnwick call, gives way to the next
// save at once, as to a stop signal.
TEST(Watch, AVersionStuckInALoopGivesWayToTheNextSave) {
  Folder folder;
  folder.Write("game.lua", "print('stuck')\nwhile true do pcall(function() end) end\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--watch", folder.File("game.lua")}));
  ASSERT_TRUE(host.WaitForLine("stuck")) << host.Output();
  folder.Replace("game.lua", Looping("mended"));
  EXPECT_TRUE(host.WaitForLine("mended")) << host.Output();
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 143) << host.Output();
}

TEST(Watch, AFolderIsNoScript) {
  Folder folder;
  test::ProgramResult run = test::RunHost("--headless --watch " + folder.File(""));
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("is a folder, not a script"), std::string::npos) << run.output;
}

}  // namespace
