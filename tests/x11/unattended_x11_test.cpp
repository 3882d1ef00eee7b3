// Unattended runs against real windows: a windowed run under a private X server and a headless
// run of the same script on the same fixed time step end in the same last frame, pixel for pixel;
// a session recorded in a window with real keys and clicks (xdotool), replayed headless, prints
// the same lines and ends in the same frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/wait.h"
#include "tests/x11/runner_windows.h"

namespace {

constexpr const char* kSixtieth = "0.016666666666666666";

// The pixels (red, green, blue) in which two pictures of one size differ.
size_t DifferingPixels(const test::Picture& a, const test::Picture& b, int* largest) {
  size_t differing = 0;
  *largest = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    int d = test::ColourDistance(a.pixels[i], b.pixels[i]);
    if (d > 0) ++differing;
    if (d > *largest) *largest = d;
  }
  return differing;
}

struct Scene {
  const char* name;
  std::string script;
  std::string arguments;
};

std::ostream& operator<<(std::ostream& out, const Scene& s) {
  return out << s.name;
}

using WindowAndHeadless = test::RunnerWindowsTest<::testing::TestWithParam<Scene>>;

// examples/window.lua is left out: it is a tour of the window system (the monitors' modes, the
// window manager's answer to a resize, where the pointer is), which a headless driver answers
// differently by nature.
TEST_P(WindowAndHeadless, EndInTheSameFramePixelForPixel) {
  const Scene& scene = GetParam();
  std::string shots[2] = {test::TempPath("window.png"), test::TempPath("headless.png")};
  std::string common = std::string("--fixed-dt ") + kSixtieth + " --seed 5 --frames 90 ";
  test::ProgramResult window = test::RunHost(common + "--screenshot " + shots[0] + " " +
                                             scene.script + " " + scene.arguments);
  ASSERT_EQ(window.status, 0) << window.output;
  test::ProgramResult headless = test::RunHost(common + "--headless --screenshot " + shots[1] +
                                               " " + scene.script + " " + scene.arguments);
  ASSERT_EQ(headless.status, 0) << headless.output;
  // The headless run found its GL renderer: it says nothing of a fallback.
  EXPECT_EQ(headless.output.find("software renderer"), std::string::npos) << headless.output;

  test::Picture pictures[2];
  ASSERT_TRUE(test::LoadPicture(shots[0], &pictures[0]));
  ASSERT_TRUE(test::LoadPicture(shots[1], &pictures[1]));
  ASSERT_EQ(pictures[0].width, pictures[1].width);
  ASSERT_EQ(pictures[0].height, pictures[1].height);
  int largest = 0;
  EXPECT_EQ(DifferingPixels(pictures[0], pictures[1], &largest), 0u)
      << "largest channel difference " << largest;
  for (const std::string& shot : shots) std::remove(shot.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, WindowAndHeadless,
    ::testing::Values(Scene{"showcase", test::ExamplePath("showcase.lua"), ""},
                      Scene{"drawing", test::ExamplePath("drawing.lua"), ""},
                      Scene{"audio", test::ExamplePath("audio.lua"), ""},
                      Scene{"input", test::ExamplePath("input.lua"), "100 100"},
                      Scene{"game", test::ExamplePath("game.lua"), ""},
                      // Turned, scaled, faded brushes with linear filtering.
                      Scene{"sprites", test::ScriptPath("sprites.lua"), "300"}),
    [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

using RecordAndReplay = test::RunnerWindowsTest<::testing::Test>;

TEST_F(RecordAndReplay, ASessionOfRealKeysReplaysHeadlessToTheSameLinesAndFrame) {
  std::string session = test::TempPath("session.txt");
  std::string shots[2] = {test::TempPath("window.png"), test::TempPath("headless.png")};
  std::string script = test::ExamplePath("input.lua");

  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--record", session, "--fixed-dt", kSixtieth, "--screenshot", shots[0],
                          script, "100", "100"}));
  ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("Tarnwick input", test::Deadline(), &window));
  std::string id = std::to_string(window);
  ASSERT_TRUE(test::Xdo("windowactivate --sync " + id));
  ASSERT_TRUE(host.WaitForLine("activate active=true")) << host.Output();
  ASSERT_TRUE(test::Xdo("key shift+a"));
  ASSERT_TRUE(host.WaitForLine("char code=0x41 text=A")) << host.Output();
  ASSERT_TRUE(test::Xdo("type hi"));
  ASSERT_TRUE(host.WaitForLine("char code=0x69 text=i")) << host.Output();
  ASSERT_TRUE(test::Xdo("mousemove --window " + id + " --sync 60 50 click 1"));
  ASSERT_TRUE(host.WaitForLine("mouse x=60 y=50 button=1 pressed=false")) << host.Output();
  ASSERT_TRUE(test::Xdo("click 4"));
  ASSERT_TRUE(host.WaitForLine("wheel steps=1")) << host.Output();
  ASSERT_TRUE(test::Xdo("key Right"));
  ASSERT_TRUE(host.WaitForLine("key code=0x102 pressed=false")) << host.Output();
  screen->RequestClose(window);
  ASSERT_EQ(host.Wait(), 0) << host.Output();
  std::string recorded = host.Output();

  test::ProgramResult replay = test::RunHost("--headless --replay " + session + " --screenshot " +
                                             shots[1] + " " + script + " 100 100");
  ASSERT_EQ(replay.status, 0) << replay.output;
  EXPECT_EQ(replay.output, recorded);

  test::Picture pictures[2];
  ASSERT_TRUE(test::LoadPicture(shots[0], &pictures[0]));
  ASSERT_TRUE(test::LoadPicture(shots[1], &pictures[1]));
  ASSERT_EQ(pictures[0].pixels.size(), pictures[1].pixels.size());
  int largest = 0;
  EXPECT_EQ(DifferingPixels(pictures[0], pictures[1], &largest), 0u)
      << "largest channel difference " << largest;
  for (const std::string& path : {session, shots[0], shots[1]}) std::remove(path.c_str());
}

}  // namespace
