// Stopping tarnwick-host from outside: SIGINT, SIGTERM and SIGHUP end a run that is busy in plain
// Lua, asleep, waiting for input or in its frame loop; the run still closes everything, writes
// valid captures and leaves nothing in the temporary folder. A second signal ends it at once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/text_files.h"

namespace {

// A fresh, empty folder to serve as the run's temporary folder.
std::string FreshFolder(const std::string& name) {
  std::string path = test::TempPath(name);
  mkdir(path.c_str(), 0700);
  return path;
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// Every script draws on a display and plays a tone to its end before it gets busy.
constexpr char kPrelude[] =
    "local d = tarnwick.open_display{width = 32, height = 24}\n"
    "tarnwick.rect(d, 0, 0, 32, 24, 0xFF2040C0)\n"
    "tarnwick.open_audio()\n"
    "local tone = tarnwick.play(tarnwick.tone{seconds = 0.2})\n"
    "while tarnwick.playing(tone) do tarnwick.sleep(0.01) end\n";

struct BusyCase {
  const char* name;
  const char* busy;  // runs after the prelude and "ready"
  int signal;
  int status;
};

std::ostream& operator<<(std::ostream& out, const BusyCase& c) {
  return out << c.name;
}

class StopSignal : public ::testing::TestWithParam<BusyCase> {};

TEST_P(StopSignal, EndsTheRunWithItsStatusAndKeepsValidCaptures) {
  const BusyCase& c = GetParam();
  std::string temp = FreshFolder("temp");
  std::string png = test::TempPath("frame.png");
  std::string wav = test::TempPath("sound.wav");
  std::string script =
      test::WriteTempFile("busy.lua", std::string(kPrelude) + "print('ready')\n" + c.busy + "\n");
  test::HostProcess host;
  ASSERT_TRUE(
      host.Start({"--headless", "--screenshot", png, "--wav", wav, script}, {"TMPDIR=" + temp}));
  ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
  host.Signal(c.signal);
  EXPECT_EQ(host.Wait(), c.status) << host.Output();
  EXPECT_NE(host.Output().find("interrupted"), std::string::npos) << host.Output();
  EXPECT_EQ(host.Output().find("warning"), std::string::npos) << host.Output();

  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(png, &picture)) << host.Output();
  EXPECT_EQ(picture.width, 32);
  EXPECT_EQ(picture.At(5, 5), 0xFF2040C0u);
  test::Sound sound;
  ASSERT_TRUE(test::LoadSound(wav, &sound)) << host.Output();
  EXPECT_EQ(sound.channels, 2);
  size_t first = 0, last = 0;
  ASSERT_TRUE(test::LoudPart(sound, 0.1, &first, &last)) << "the recording is silent";
  EXPECT_GT(test::ToneLevel(sound, 0, first, std::min<size_t>(4800, last - first), 440.0), 0.3);
  EXPECT_TRUE(FolderEntries(temp).empty()) << FolderEntries(temp).front();
  std::remove(png.c_str());
  std::remove(wav.c_str());
  std::remove(script.c_str());
  rmdir(temp.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopSignal,
    ::testing::Values(
        BusyCase{"TermInPlainLua", "while true do end", SIGTERM, 143},
        BusyCase{"IntInPlainLua", "local n = 0 while true do n = n + 1 end", SIGINT, 130},
        BusyCase{"IntInACaughtLoop", "while true do pcall(function() while true do end end) end",
                 SIGINT, 130},
        BusyCase{"TermInSleep", "tarnwick.sleep(3600)", SIGTERM, 143},
        BusyCase{"HupInAWaitLoop", "tarnwick.run{wait = true}", SIGHUP, 129},
        BusyCase{"IntInAFrameLoop", "tarnwick.run{frame = function() end}", SIGINT, 130},
        BusyCase{"TermInAFrameThatNeverReturns",
                 "tarnwick.run{frame = function() while true do end end}", SIGTERM, 143}));

// After a run loop ended by a signal, the script does not go on.
TEST(StopSignal, TheScriptDoesNotGoOnAfterTheLoop) {
  std::string script = test::WriteTempFile("after.lua",
                                           "tarnwick.open_display{width = 16, height = 16}\n"
                                           "print('ready')\n"
                                           "tarnwick.run{wait = true}\n"
                                           "print('went on')\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", script}));
  ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
  host.Signal(SIGINT);
  EXPECT_EQ(host.Wait(), 130) << host.Output();
  EXPECT_EQ(host.Output().find("went on"), std::string::npos) << host.Output();
  std::remove(script.c_str());
}

// The first signal is taken while the script's own finaliser never ends; the second ends the
// process at once, with the status of that signal.
TEST(StopSignal, ASecondSignalEndsTheProcessAtOnce) {
  std::string script =
      test::WriteTempFile("stuck.lua",
                          "stuck = setmetatable({}, {__gc = function() while true do end end})\n"
                          "print('ready')\n"
                          "while true do end\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", script}));
  ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
  host.Signal(SIGINT);
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: " + script + ":3: interrupted")) << host.Output();
  host.Signal(SIGINT);
  EXPECT_EQ(host.Wait(), 130) << host.Output();
  std::remove(script.c_str());
}

// Under a limit of passes a waiting loop does not wait for input: the limit ends it.
TEST(Limits, FramesEndAWaitingLoop) {
  std::string script = test::WriteTempFile("wait.lua",
                                           "tarnwick.open_display{width = 16, height = 16}\n"
                                           "print('passes', tarnwick.run{wait = true})\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--frames", "5", script}));
  EXPECT_TRUE(host.WaitForLine("passes\t5")) << host.Output();
  EXPECT_EQ(host.Wait(), 0) << host.Output();
  std::remove(script.c_str());
}

TEST(Limits, SecondsEndAWaitingLoop) {
  std::string script = test::WriteTempFile("wait.lua",
                                           "tarnwick.open_display{width = 16, height = 16}\n"
                                           "tarnwick.run{wait = true}\n"
                                           "print('over')\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", "--seconds", "0.3", script}));
  EXPECT_TRUE(host.WaitForLine("over")) << host.Output();
  EXPECT_EQ(host.Wait(), 0) << host.Output();
  std::remove(script.c_str());
}

}  // namespace
