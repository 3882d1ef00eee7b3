// tarnwick-host with real windows when the X server misbehaves, and the titles it gives windows:
// a server that goes away or a window destroyed by another program ends the run with status 1,
// one line saying why and every capture written; a title reaches the server as written, whatever
// the locale the host was started in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/wait.h"
#include "tests/x11/runner_windows.h"

namespace {

// Draws frames of one colour while a tone plays into --wav; says so once a third of a second of
// the run's clock has passed, and says "closed" when its Lua state is closed. The run is on a fixed
// step, so that the sound recorded by then is there for certain (the mixer is pulled pass by pass),
// whatever else the machine does.
constexpr char kVictim[] = R"lua(
closing = setmetatable({}, {__gc = function() print("closed") end})
local d = tarnwick.open_display{width = 64, height = 48, title = "victim"}
tarnwick.begin_double_buffer(d)
tarnwick.open_audio()
tarnwick.play(tarnwick.tone{seconds = 600, frequency = 440})
local frames = 0
tarnwick.run{frame = function()
  tarnwick.cls(d, 0x2080FF)
  tarnwick.flip(d)
  frames = frames + 1
  if frames == 20 then print("shown") end
end}
)lua";

struct Loss {
  const char* name;
  bool serverGoes;     // the X server ends; else the window is destroyed by another client
  const char* reason;  // the one line the run ends with
  // Whether the run closes its Lua state (and checks host memory after): not when the connection
  // is gone, where SDL would wait for ever to close a window.
  bool closesState;
};

std::ostream& operator<<(std::ostream& out, const Loss& loss) {
  return out << loss.name;
}

class XLoss : public test::RunnerWindowsTest<::testing::TestWithParam<Loss>> {};

TEST_P(XLoss, EndsTheRunWithOneLineAndEveryCapture) {
  std::string script = test::TempPath("victim.lua");
  std::string wav = test::TempPath("victim.wav");
  std::string png = test::TempPath("victim.png");
  std::ofstream(script) << kVictim;
  test::HostProcess host;
  ASSERT_TRUE(host.Start(
      {"--fixed-dt", "0.016666666666666666", "--wav", wav, "--screenshot", png, script}));
  ASSERT_TRUE(host.WaitForLine("shown")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("victim", test::Deadline(), &window)) << host.Output();
  if (GetParam().serverGoes) {
    // The test's own connection goes first: Xlib would end the test when its server went.
    screen.reset();
    server.Stop();
  } else {
    ASSERT_TRUE(test::Xdo("windowclose " + std::to_string(window)));
  }
  EXPECT_EQ(host.Wait(), 1) << host.Output();
  std::vector<std::string> lines = test::SplitLines(host.Output());
  std::vector<std::string> expected = {"shown"};
  if (GetParam().closesState) expected.push_back("closed");
  expected.push_back(std::string("tarnwick-host: ") + GetParam().reason);
  EXPECT_EQ(lines, expected) << host.Output();

  test::Sound sound;
  EXPECT_TRUE(test::LoadSound(wav, &sound));
  EXPECT_EQ(sound.rate, 48000);
  EXPECT_GE(sound.Frames(), 16000u);
  size_t first = 0, last = 0;
  ASSERT_TRUE(test::LoudPart(sound, 0.1, &first, &last));
  EXPECT_GT(test::ToneLevel(sound, 0, first, std::min<size_t>(last - first, 4800), 440), 0.2);
  test::Picture picture;
  EXPECT_TRUE(test::LoadPicture(png, &picture));
  ASSERT_EQ(picture.width, 64);
  EXPECT_EQ(picture.At(10, 10), 0xFF2080FFu);
  for (const std::string& path : {script, wav, png}) std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Losses, XLoss,
    ::testing::Values(Loss{"ServerGoes", true, "the connection to the X server was lost", false},
                      Loss{"WindowDestroyed", false,
                           "a display's window was destroyed by another program", true}),
    [](const auto& info) { return std::string(info.param.name); });

using TitleX11Test = test::RunnerWindowsTest<::testing::Test>;

// The window's title as the window manager reads it, _NET_WM_NAME in UTF-8, is the title the
// script gave, in a C, POSIX or UTF-8 locale alike.
TEST_F(TitleX11Test, ReachesTheServerAsWrittenInAnyLocale) {
  const std::string title = "Hüpfer – a tiny platformer";
  std::string script = test::TempPath("title.lua");
  std::string go = test::TempPath("title.go");
  std::ofstream(script) << "local d = tarnwick.open_display{width = 64, height = 48, title = '"
                        << title
                        << "'}\n"
                           "print('ready')\n"
                           "while not io.open(arg[1]) do\n"
                           "  tarnwick.handle_events(function() end)\n"
                           "  tarnwick.sleep(0.01)\n"
                           "end\n";
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    std::remove(go.c_str());
    test::HostProcess host;
    ASSERT_TRUE(host.Start({script, go}, {std::string("LC_ALL=") + locale}));
    ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
    unsigned long window = 0;
    ASSERT_TRUE(screen->WaitForWindow(title, test::Deadline(), &window)) << host.Output();
    std::string name =
        test::RunProgram("LC_ALL=C.UTF-8 xprop -id " + std::to_string(window) + " _NET_WM_NAME")
            .output;
    EXPECT_EQ(name, "_NET_WM_NAME(UTF8_STRING) = \"" + title + "\"\n");
    std::ofstream(go) << "go\n";
    EXPECT_EQ(host.Wait(), 0) << host.Output();
  }
  std::remove(go.c_str());
  std::remove(script.c_str());
}

}  // namespace
