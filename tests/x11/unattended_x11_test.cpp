// Unattended runs against real windows: a windowed run under a private X server and a headless
// run of the same script on the same fixed time step end in the same last frame, pixel for pixel;
// a session recorded in a window with real keys and clicks (xdotool), replayed headless, prints
// the same lines and ends in the same frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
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

using WindowMovies = test::RunnerWindowsTest<::testing::Test>;

// A movie recorded in a window is the headless run's movie, frame for frame and sample for sample,
// and its last frame is the window's screenshot.
TEST_F(WindowMovies, AreTheHeadlessRunsMovieFrameForFrame) {
  std::string folders[2] = {test::TempPath("window-frames/"), test::TempPath("headless-frames/")};
  std::string shot = test::TempPath("window-last.png");
  std::string wav = test::TempPath("window.wav");
  std::string common = std::string("--fixed-dt ") + kSixtieth + " --seed 5 --frames 90 ";
  std::string script = test::ExamplePath("audio.lua");
  test::ProgramResult window = test::RunHost(common + "--movie " + folders[0] + " --screenshot " +
                                             shot + " --wav " + wav + " " + script);
  ASSERT_EQ(window.status, 0) << window.output;
  test::ProgramResult headless =
      test::RunHost(common + "--headless --movie " + folders[1] + " " + script);
  ASSERT_EQ(headless.status, 0) << headless.output;

  // The script shows a frame before its loop's 90 passes and one after them.
  test::Picture pictures[2];
  int frames = 0;
  for (int frame = 1;; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    bool shown[2] = {test::LoadPicture(folders[0] + name, &pictures[0]),
                     test::LoadPicture(folders[1] + name, &pictures[1])};
    ASSERT_EQ(shown[0], shown[1]) << name;
    if (!shown[0]) break;
    frames = frame;
    ASSERT_EQ(pictures[0].pixels.size(), pictures[1].pixels.size()) << name;
    int largest = 0;
    EXPECT_EQ(DifferingPixels(pictures[0], pictures[1], &largest), 0u)
        << name << ": largest channel difference " << largest;
  }
  EXPECT_GE(frames, 90);
  test::Picture last;
  ASSERT_TRUE(test::LoadPicture(shot, &last));
  EXPECT_EQ(last.pixels, pictures[0].pixels) << "the movie's last frame is not the window's";

  test::Sound sounds[3];
  ASSERT_TRUE(test::LoadSound(folders[0] + "sound.wav", &sounds[0]));
  ASSERT_TRUE(test::LoadSound(folders[1] + "sound.wav", &sounds[1]));
  ASSERT_TRUE(test::LoadSound(wav, &sounds[2]));
  EXPECT_EQ(sounds[0].samples, sounds[2].samples) << "the movie's sound is not the mixer's";
  EXPECT_EQ(sounds[0].samples, sounds[1].samples);
  size_t first = 0, end = 0;
  EXPECT_TRUE(test::LoudPart(sounds[0], 0.02, &first, &end)) << "the movie is silent";
  test::RunProgram("rm -rf " + folders[0] + " " + folders[1] + " " + shot + " " + wav);
}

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

namespace {

// An interactive example played with real keys and clicks in a window on the real clock, its
// input recorded; then the session replayed headless and in a window. Both replays print the
// same lines as the round played and end in its last frame.
struct Round {
  const char* name;
  const char* example;
  const char* title;
  std::vector<std::string> arguments;
  // Plays the round: the keys and clicks, and what ends it.
  std::function<void(test::HostProcess&, test::XScreen&, const std::string& window)> play;
};

std::ostream& operator<<(std::ostream& out, const Round& round) {
  return out << round.name;
}

// The lines a run printed, but those that tell the window system's own answers (the monitors
// and their modes), which a headless driver gives differently by nature.
std::string Lines(const std::string& output) {
  std::string kept;
  for (const std::string& line : test::SplitLines(output))
    if (line.rfind("monitor ", 0) != 0 && line.rfind("  ", 0) != 0) kept += line + "\n";
  return kept;
}

using PlayedRounds = test::RunnerWindowsTest<::testing::TestWithParam<Round>>;

TEST_P(PlayedRounds, ReplayToTheSameLinesAndFrameHeadlessAndInAWindow) {
  const Round& round = GetParam();
  std::string session = test::TempPath(std::string(round.name) + ".txt");
  std::string shots[3] = {test::TempPath("played.png"), test::TempPath("headless.png"),
                          test::TempPath("window.png")};
  std::string script = test::ExamplePath(round.example);
  std::vector<std::string> arguments = {"--record", session, "--screenshot", shots[0], script};
  arguments.insert(arguments.end(), round.arguments.begin(), round.arguments.end());

  test::HostProcess host;
  ASSERT_TRUE(host.Start(arguments));
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow(round.title, test::Deadline(), &window)) << host.Output();
  ASSERT_TRUE(test::Xdo("windowactivate --sync " + std::to_string(window)));
  round.play(host, *screen, std::to_string(window));
  ASSERT_EQ(host.Wait(), 0) << host.Output();
  std::string played = Lines(host.Output());

  std::string rest;
  for (const std::string& argument : round.arguments) rest += " " + argument;
  test::ProgramResult replays[2] = {
      test::RunHost("--headless --replay " + session + " --screenshot " + shots[1] + " " + script +
                    rest),
      test::RunHost("--replay " + session + " --screenshot " + shots[2] + " " + script + rest)};
  test::Picture pictures[3];
  ASSERT_TRUE(test::LoadPicture(shots[0], &pictures[0]));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "headless" : "in a window");
    ASSERT_EQ(replays[i].status, 0) << replays[i].output;
    EXPECT_EQ(Lines(replays[i].output), played);
    ASSERT_TRUE(test::LoadPicture(shots[i + 1], &pictures[i + 1]));
    ASSERT_EQ(pictures[i + 1].width, pictures[0].width);
    ASSERT_EQ(pictures[i + 1].height, pictures[0].height);
    int largest = 0;
    EXPECT_EQ(DifferingPixels(pictures[0], pictures[i + 1], &largest), 0u)
        << "largest channel difference " << largest;
  }
  for (const std::string& path : {session, shots[0], shots[1], shots[2]}) std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PlayedRounds,
    ::testing::Values(
        Round{"input",
              "input.lua",
              "Tarnwick input",
              {"100", "100"},
              [](test::HostProcess& host, test::XScreen& screen, const std::string& window) {
                ASSERT_TRUE(host.WaitForLine("activate active=true")) << host.Output();
                ASSERT_TRUE(test::Xdo("key shift+a"));
                ASSERT_TRUE(host.WaitForLine("char code=0x41 text=A")) << host.Output();
                ASSERT_TRUE(test::Xdo("mousemove --window " + window + " --sync 60 50 click 1"));
                ASSERT_TRUE(host.WaitForLine("mouse x=60 y=50 button=1 pressed=false"));
                ASSERT_TRUE(test::Xdo("click 5"));
                ASSERT_TRUE(host.WaitForLine("wheel steps=-1")) << host.Output();
                screen.RequestClose(std::stoul(window));
              }},
        Round{"game",
              "game.lua",
              "Tarnwick star catcher",
              {},
              [](test::HostProcess&, test::XScreen&, const std::string& window) {
                // The ship steers; the player ends the round with Escape.
                ASSERT_TRUE(test::Xdo("mousemove --window " + window + " --sync 320 200"));
                ASSERT_TRUE(test::Xdo("keydown Right keydown Up"));
                ASSERT_TRUE(test::Xdo("keyup Right keyup Up key Left key Left"));
                ASSERT_TRUE(test::Xdo("windowsize --sync " + window + " 500 360"));
                ASSERT_TRUE(test::Xdo("key Escape"));
              }},
        Round{"drawing",
              "drawing.lua",
              "Tarnwick drawing",
              {},
              [](test::HostProcess& host, test::XScreen& screen, const std::string& window) {
                ASSERT_TRUE(host.WaitForLine("drawing: done")) << host.Output();
                ASSERT_TRUE(test::Xdo("mousemove --window " + window + " --sync 20 20"));
                screen.RequestClose(std::stoul(window));
              }},
        Round{"window",
              "window.lua",
              "Tarnwick window",
              {},
              [](test::HostProcess& host, test::XScreen&, const std::string& window) {
                // The tour moves and enlarges its window; the person resizes it on the way.
                ASSERT_TRUE(host.WaitForLine("enlarged")) << host.Output();
                ASSERT_TRUE(test::Xdo("windowsize --sync " + window + " 360 280"));
                ASSERT_TRUE(host.WaitForLine("window: done")) << host.Output();
              }}),
    [](const ::testing::TestParamInfo<Round>& info) { return std::string(info.param.name); });

}  // namespace
