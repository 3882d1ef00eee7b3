// Unattended runs of tarnwick-host: virtual time (--fixed-dt) with the update callback, sound that
// follows the stepped clock sample for sample, --seed, golden checks of the last frame
// (--expect-screenshot) and input sessions replayed headless (--replay, --record).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/capture_helpers.h"
#include "tests/support/text_files.h"

namespace {

// Runs tarnwick-host headless on short Lua scripts and compares exit status, printed text,
// pictures, sound and session files with values worked out from the command line. With a fixed dt
// the clock moves by the same amount each pass, so times, update counts and sample positions can
// be stated exactly. The golden tests first let the host draw the picture they compare with, and
// the session tests feed the host hand-written input. Status 0 stands for a run that passed, 1 for
// a failed golden check and 2 for a refused command line or session. Each test removes its own
// temporary files.
constexpr const char* kSixtieth = "0.016666666666666666";

// ---- Virtual time and sound
// -----------------------------------------------------------------------

TEST(FixedDt, TwoRunsWriteByteIdenticalPictureAndSound) {
  std::string script = test::ScriptPath("sprites.lua");
  std::string assets = std::string(TARNWICK_SOURCE_DIR) + "/examples/assets";
  // The first index is the run and the second the kind of file: 0 for the picture, 1 for the
  // sound.
  std::string files[2][2];
  test::ProgramResult runs[2];
  for (int i = 0; i < 2; ++i) {
    files[i][0] = test::TempPath("run" + std::to_string(i) + ".png");
    files[i][1] = test::TempPath("run" + std::to_string(i) + ".wav");
    // Apart from the two output names both command lines are the same, seed included, so a
    // difference in the results can only come from the host or the script.
    runs[i] = test::RunHost(std::string("--headless --fixed-dt ") + kSixtieth +
                            " --seed 11 --frames 90 --screenshot " + files[i][0] + " --wav " +
                            files[i][1] + " " + script + " 150 " + assets);
    ASSERT_EQ(runs[i].status, 0) << runs[i].output;
  }
  EXPECT_EQ(runs[0].output, runs[1].output);
  // 90 passes of 1/60 second put the clock at 1.5 seconds.
  EXPECT_TRUE(test::Contains(runs[0].output, "sprites: done at 1.500000")) << runs[0].output;
  std::string picture = test::ReadFile(files[0][0]);
  std::string sound = test::ReadFile(files[0][1]);
  // Two empty strings would compare equal below, so the first picture must hold something.
  EXPECT_FALSE(picture.empty());
  // The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print both binary files when
  // they differ.
  EXPECT_TRUE(picture == test::ReadFile(files[1][0])) << "the pictures differ";
  EXPECT_TRUE(sound == test::ReadFile(files[1][1])) << "the sounds differ";

  // Exactly 48000 frames a second of the clock, and sound in them: tones and the music.
  test::Sound wav;
  ASSERT_TRUE(test::LoadSound(files[0][1], &wav));
  // 1.5 seconds at 48000 frames a second make 72000 frames.
  EXPECT_EQ(wav.Frames(), 72000u);
  size_t first = 0, last = 0;
  EXPECT_TRUE(test::LoudPart(wav, 0.01, &first, &last));
  for (auto& pair : files)
    for (auto& file : pair) std::remove(file.c_str());
}

// A square tone with no fade, started in the frame callback of pass `pass` (from 0); prints the
// loop's times on the way.
constexpr const char* kStartAtPass = R"(
local pass = tonumber(arg[1])
local d = tarnwick.open_display{width = 32, height = 32}
tarnwick.open_audio()
local beep = tarnwick.tone{frequency = 1000, seconds = 0.1, wave = "square", fade = 0}
local steps = 0
tarnwick.run{
  step = tonumber(arg[2]),
  update = function() steps = steps + 1 end,
  frame = function(n, t, dt, alpha)
    if n == pass then
      tarnwick.play(beep)
      print(string.format("started t=%.9f time=%.9f dt=%.9f", t, tarnwick.time(), dt))
    end
    last = string.format("steps=%d alpha=%.6f", steps, alpha)
  end,
}
print(last)
)";

// One way to step the clock. The number of frames must be above 29, as the tone starts in pass 29
// counted from 0, and the run has to go on after it for the sound to show where it began.
struct StepCase {
  const char* dt;
  int frames;
  const char* step;    // the update callback's step
  // Must be the same value as the text in dt, since the expected times and sample positions are
  // worked out from it.
  double passSeconds;  // the fixed dt as a number
  const char* steps;   // what the script prints last
};

class FixedDtSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(FixedDtSteps, TimeDtUpdatesAndTheFirstSampleFollowTheClock) {
  const StepCase& c = GetParam();
  // Passed to the script, and tied to the factor 30 below, which is this pass counted from 1; the
  // two change together.
  constexpr int kPass = 29;
  std::string script = test::WriteTempFile("start.lua", kStartAtPass);
  std::string wavPath = test::TempPath("start.wav");
  test::ProgramResult run = test::RunHost(
      std::string("--headless --fixed-dt ") + c.dt + " --frames " + std::to_string(c.frames) +
      " --wav " + wavPath + " " + script + " " + std::to_string(kPass) + " " + c.step);
  ASSERT_EQ(run.status, 0) << run.output;

  // Pass 29 (from 0) is the 30th: the clock stands at 30 dt, and dt is exactly the fixed one.
  double at = 30 * c.passSeconds;
  char expected[160];
  // Uses the same nine-decimal format as the script's string.format, so the times are compared as
  // text. For a dt of 0.05 the line is "started t=1.500000000 time=1.500000000 dt=0.050000000".
  std::snprintf(expected, sizeof expected, "started t=%.9f time=%.9f dt=%.9f", at, at,
                c.passSeconds);
  EXPECT_TRUE(test::Contains(run.output, expected)) << run.output;
  EXPECT_TRUE(test::Contains(run.output, c.steps)) << run.output;

  // The mixer produced 48000 frames a second of the clock, and the tone begins at the sample of
  // the time the pass that started it stood at.
  test::Sound wav;
  ASSERT_TRUE(test::LoadSound(wavPath, &wav));
  // Rounded rather than cut, since a floating-point product can fall just under the whole number.
  // 41 passes of 0.01 second give 48000 * 0.41 = 19680 frames.
  EXPECT_EQ(wav.Frames(), static_cast<size_t>(std::llround(48000 * c.frames * c.passSeconds)));
  // The tone has no fade and nothing else is played, so the first sample that is not zero marks
  // its start. In a silent file the search stops at the end, which is a later frame than the one
  // expected, and the check fails.
  size_t first = 0;
  while (first < wav.samples.size() && wav.samples[first] == 0) ++first;
  // The samples of the two channels lie side by side, so half the index is the frame. For a dt of
  // 0.05 the tone starts at 1.5 seconds, frame 72000 of 96000.
  EXPECT_EQ(first / 2, static_cast<size_t>(std::llround(48000 * at)));
  std::remove(script.c_str());
  std::remove(wavPath.c_str());
}

// The counts follow from total time over step. 40 passes of 0.05 second are 2 seconds, or 80 steps
// of 0.025. 41 passes of 0.01 second are 0.41 seconds: 20 steps of 0.02 and 0.01 left over, half a
// step, hence alpha 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedDtSteps,
    ::testing::Values(StepCase{kSixtieth, 60, "1/60", 1.0 / 60, "steps=60 alpha=0.000000"},
                      // Two update steps a pass.
                      StepCase{"0.05", 40, "0.025", 0.05, "steps=80 alpha=0.000000"},
                      // A step of two passes: the fraction left over alternates.
                      StepCase{"0.01", 41, "0.02", 0.01, "steps=20 alpha=0.500000"}));

TEST(FixedDt, SeedRepeatsMathRandomAndDifferentSeedsDiffer) {
  std::string script =
      test::WriteTempFile("random.lua", "print(math.random(1, 1000000), math.random())");
  test::ProgramResult a = test::RunHost("--headless --seed 42 " + script);
  test::ProgramResult b = test::RunHost("--headless --seed 42 " + script);
  test::ProgramResult c = test::RunHost("--headless --seed 43 " + script);
  std::remove(script.c_str());
  // A script that failed the same way twice would also give equal outputs, so the status is
  // checked before they are compared.
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_EQ(a.output, b.output);
  EXPECT_NE(a.output, c.output);
}

TEST(FixedDt, BadValuesAreRefusedBeforeTheScriptRuns) {
  std::string script = test::WriteTempFile("never.lua", "print('the script ran')");
  // The tolerance options come without --expect-screenshot, which is refused in itself, so 255
  // ends with status 2 here whatever range is allowed.
  for (const char* option :
       {"--fixed-dt 0", "--fixed-dt -1", "--fixed-dt nan", "--fixed-dt x", "--seed 1.5",
        "--tolerance 256", "--tolerance 255", "--tolerance -1"}) {
    test::ProgramResult run = test::RunHost(std::string("--headless ") + option + " " + script);
    EXPECT_EQ(run.status, 2) << option << ": " << run.output;
    EXPECT_FALSE(test::Contains(run.output, "the script ran")) << option << ": " << run.output;
  }
  std::remove(script.c_str());
}

// ---- Golden checks
// --------------------------------------------------------------------------------

// A scene with a turned brush; with an argument, one pixel of it changed.
constexpr const char* kGoldenScene = R"(
local d = tarnwick.open_display{width = 160, height = 120}
tarnwick.begin_double_buffer(d)
local b = tarnwick.new_brush(d, 20, 20, function(x, y) return 0xFF000000 | (x * 12 << 16) | y * 12 end)
tarnwick.cls(d, 0xFF203040)
tarnwick.draw(d, b, 80, 60, 30, 2, 2, 10, 10)
if arg[1] then tarnwick.pixel(d, 5, 7, 0xFFFFFFFF) end
tarnwick.flip(d)
)";

// Goes from the same frame to one changed pixel, then the same change within a tolerance, then a
// frame of another size, all against one golden.
TEST(GoldenCheck, PassesOnTheSameFrameAndFailsOnOnePixelWithItsDifference) {
  std::string script = test::WriteTempFile("golden.lua", kGoldenScene);
  std::string golden = test::TempPath("golden.png");
  test::ProgramResult made = test::RunHost("--headless --screenshot " + golden + " " + script);
  ASSERT_EQ(made.status, 0) << made.output;

  test::ProgramResult same =
      test::RunHost("--headless --expect-screenshot " + golden + " " + script);
  EXPECT_EQ(same.status, 0) << same.output;

  std::string shot = test::TempPath("changed.png");
  // The host derives the name of the difference image from the screenshot's: changed.png gives
  // changed-diff.png.
  std::string diff = shot.substr(0, shot.size() - 4) + "-diff.png";
  test::ProgramResult changed = test::RunHost(
      "--headless --screenshot " + shot + " --expect-screenshot " + golden + " " + script + " x");
  EXPECT_EQ(changed.status, 1) << changed.output;
  // 160 x 120 is 19200 pixels. The pixel goes from 0x203040 to white, so red differs by 255 - 32 =
  // 223, green by 207 and blue by 191, and the largest of these is reported.
  EXPECT_TRUE(
      test::Contains(changed.output, "the last frame differs from " + golden +
                                         " in 1 of 19200 pixels (largest channel difference 223, "
                                         "tolerance 0); the difference is in " +
                                         diff))
      << changed.output;
  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(diff, &picture));
  size_t red = 0;
  // The mask drops alpha, and each comparison adds 0 or 1. Exactly one pure red pixel means that
  // the differing pixel is marked and no other pixel is.
  for (uint32_t p : picture.pixels) red += (p & 0xFFFFFF) == 0xFF0000;
  EXPECT_EQ(red, 1u);
  EXPECT_EQ(picture.At(5, 7) & 0xFFFFFF, 0xFF0000u);

  // A tolerance as large as the difference lets it pass.
  test::ProgramResult tolerated = test::RunHost("--headless --tolerance 223 --expect-screenshot " +
                                                golden + " " + script + " x");
  // The limit is inclusive: a difference of 223 passes with a tolerance of 223.
  EXPECT_EQ(tolerated.status, 0) << tolerated.output;

  // A frame of another size.
  std::string small =
      test::WriteTempFile("small.lua", "local d = tarnwick.open_display{width = 10, height = 10}");
  test::ProgramResult other =
      test::RunHost("--headless --expect-screenshot " + golden + " " + small);
  // Status 1 and not 2, because the size of the frame is only known once the script has run.
  EXPECT_EQ(other.status, 1) << other.output;
  EXPECT_TRUE(test::Contains(other.output, "the last frame is 10x10, " + golden + " is 160x120"))
      << other.output;

  for (const std::string& path : {script, golden, shot, diff, small}) std::remove(path.c_str());
}

// ---- Sessions
// -------------------------------------------------------------------------------------

// Prints each event with the pass it came in and the clock.
constexpr const char* kEcho = R"(
local d = tarnwick.open_display{title = "echo", width = 200, height = 100}
sdl.StartTextInput()
local pass = 0
tarnwick.run{
  event = function(e)
    local fields = {}
    for _, k in ipairs{"code", "text", "x", "y", "button", "pressed", "steps"} do
      if e[k] ~= nil then fields[#fields + 1] = k .. "=" .. tostring(e[k]) end
    end
    print(string.format("%d %.3f %s %s", pass + 1, tarnwick.time(), e.type, table.concat(fields, " ")))
  end,
  frame = function(n) pass = n + 1 end,
}
print(string.format("passes %d time %.3f", pass, tarnwick.time()))
)";

// Passes count from 1, may repeat and may not go back. A dt holds until the next dt line, so the
// clock reads 0.06 in pass 3 and 9 * 0.02 + 2 * 0.5 = 1.18 in pass 11. Apart from the comment, the
// lines must stay in the form the host records, since the test compares them byte for byte.
constexpr const char* kSession = R"(tarnwick input 1
# a hand-written session
1 dt 0.02
3 key 1 down A mod=lshift
3 text 1 "A"
4 key 1 up A
5 motion 1 40 30 1 1
6 button 1 down 1 40 30
7 button 1 up 1 40 30
8 wheel 1 0 1
10 dt 0.5
11 key 1 down Escape
12 end
)";

TEST(Replay, FeedsTheEventsAtTheirPassesThroughThePluginWithTheRecordedDts) {
  std::string script = test::WriteTempFile("echo.lua", kEcho);
  std::string session = test::WriteTempFile("session.txt", kSession);
  std::string again = test::TempPath("again.txt");
  test::ProgramResult run =
      test::RunHost("--headless --replay " + session + " --record " + again + " " + script);
  ASSERT_EQ(run.status, 0) << run.output;
  // The whole output is compared, so an extra, lost or reordered event fails too. The script
  // stores n + 1 after each frame and prints one more than that, so an event in pass 3 is shown as
  // 3. The shift given with the key press makes its code 65, while the release without it gives
  // 97.
  EXPECT_EQ(run.output,
            "3 0.060 key code=65 pressed=true\n"
            "3 0.060 char code=65 text=A\n"
            "4 0.080 key code=97 pressed=false\n"
            "5 0.100 mouse x=40 y=30 button=0 pressed=false\n"
            "6 0.120 mouse x=40 y=30 button=1 pressed=true\n"
            "7 0.140 mouse x=40 y=30 button=1 pressed=false\n"
            "8 0.160 wheel steps=1\n"
            "11 1.180 key code=275 pressed=true\n"
            "passes 12 time 1.680\n");
  // Recorded while replayed, the session comes out as it went in, less the comment.
  std::string expected = kSession;
  // Removes the comment with its newline, so that no empty line is left in the expected text.
  expected.erase(expected.find("# a hand"), std::string("# a hand-written session\n").size());
  EXPECT_EQ(test::ReadFile(again), expected);
  for (const std::string& path : {script, session, again}) std::remove(path.c_str());
}

struct BadSession {
  const char* name;
  const char* text;
  // Begins with the number of the line in the file, and must be the complete rest of the output,
  // as the test compares for equality.
  const char* message;  // after "--replay <file>:"
};

// googletest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const BadSession& c) {
  return out << c.name;
}

class BadSessions : public ::testing::TestWithParam<BadSession> {};

TEST_P(BadSessions, AreRefusedWithTheirLineBeforeTheScriptRuns) {
  std::string script = test::WriteTempFile("never.lua", "print('the script ran')");
  std::string session = test::WriteTempFile("bad.txt", GetParam().text);
  test::ProgramResult run = test::RunHost("--headless --replay " + session + " " + script);
  EXPECT_EQ(run.status, 2) << run.output;
  // Equality also shows that the script did not run, as its own line would have been added to the
  // output.
  EXPECT_EQ(run.output, "tarnwick-host: --replay " + session + ":" + GetParam().message + "\n");
  std::remove(script.c_str());
  std::remove(session.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSessions,
    ::testing::Values(
        BadSession{"NoHeader", "1 dt 0.02\n",
                   "1: a session file starts with the line 'tarnwick input 1'"},
        BadSession{"UnknownKind", "tarnwick input 1\n1 dt 0.02\n\n4 jump 1\n",
                   "4: unknown kind of line 'jump' (dt, clock, end, key, text, motion, button, "
                   "wheel, "
                   "window)"},
        BadSession{"PassGoesBack", "tarnwick input 1\n5 wheel 1 0 1\n3 wheel 1 0 1\n",
                   "3: pass 3 comes after pass 5"},
        BadSession{"UnknownKey", "tarnwick input 1\n# keys\n2 key 1 down Frobnicate\n",
                   "3: key line: unknown key 'Frobnicate'"},
        BadSession{"BadNumber", "tarnwick input 1\n2 motion 1 4x 3 0 0\n",
                   "2: motion line: the x '4x' is not a whole number in -16777216 to 16777216"},
        BadSession{"UnclosedText", "tarnwick input 1\n2 text 1 \"abc\n",
                   "2: a quoted text is not closed"},
        BadSession{"BadDt", "tarnwick input 1\n2 dt -1\n",
                   "2: a dt line gives one number of seconds, 0 to 3600"},
        BadSession{"NoPass", "tarnwick input 1\nkey 1 down A\n",
                   "2: a line starts with its pass, a whole number from 1, not 'key'"}));

}  // namespace
