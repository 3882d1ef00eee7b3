// Movies of whole runs (--movie): every frame the first display presents, on the run's clock,
// with the mixer's sound. Each movie is decoded back with FFmpeg's libraries (a folder of frames
// with SDL2_image and libsndfile) and held against what the same run leaves otherwise: frame k
// against the --screenshot of a run of k passes, the sound against the --wav capture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/folder.h"
#include "tests/support/host_process.h"
#include "tests/support/movie_decode.h"
#include "tests/support/run_program.h"

namespace {

using media_test::Decoded;
using media_test::Picture;

constexpr int kRate = media_test::kSoundRate;

// A double-buffered (or with "single", single-buffered) display of 160x120 whose every pass is
// told apart: a background from the pass number, a block that moves, the pass number as bars.
// A 660 Hz tone starts in pass 30 (at 1.0 s with a dt of 1/30). With "print" each pass says its
// number once its frame is shown; with "error N" or "exit N" the run ends in pass N that way.
constexpr char kScene[] = R"lua(
local single = arg[1] == "single"
local d = tarnwick.open_display{width = 160, height = 120}
if not single then tarnwick.begin_double_buffer(d) end
tarnwick.open_audio()
local tone = tarnwick.tone{frequency = 660, seconds = 1.5}
tarnwick.run{fps = 0, frame = function(n)
  local pass = n + 1
  tarnwick.rect(d, 0, 0, 160, 120, 0xFF000000 | (pass * 5 % 256) << 16 | 0x3060)
  tarnwick.rect(d, (pass * 3) % 140, 40, 20, 20, 0xFFFFFF00)
  for bit = 0, 6 do
    tarnwick.rect(d, 4 + bit * 16, 92, 12, 20, (pass >> bit) & 1 == 1 and 0xFFFFFFFF or 0xFF202020)
  end
  if pass == 30 then tarnwick.play(tone) end
  if not single then tarnwick.flip(d) end
  if arg[1] == "print" then print("pass " .. pass) end
  if arg[1] == "error" and pass == tonumber(arg[2]) then error("stopped on purpose") end
  if arg[1] == "exit" and pass == tonumber(arg[2]) then os.exit(3) end
end}
)lua";

// The run's movie in one format: how close its frames and sound come to the run's own.
struct Format {
  const char* name;
  const char* file;    // a name ending in / is a folder of frames
  double minPsnr;      // each frame against the screenshot, dB (1000: exactly)
  bool sound;          // has a sound track
  bool exactSound;     // the samples of the --wav capture exactly, else within minSoundSnr
  double minSoundSnr;  // dB over the tone
  double timeTolerance;
};

std::ostream& operator<<(std::ostream& out, const Format& f) {
  return out << f.name;
}

// Measured on this scene at the default quality: VP8 33.9-35.5 dB, H.264 33.8-35.7 dB a frame;
// the scene's few colours fit a GIF's palette exactly. The frame of the pass before is 16-20 dB
// from the screenshot.
const Format kFormats[] = {
    {"Webm", "run.webm", 30, true, false, 15, 0.0005},
    {"Mp4", "run.mp4", 30, true, false, 25, 0.0005},
    {"Mkv", "run.mkv", 30, true, true, 0, 0.0005},
    {"Gif", "run.gif", 1000, false, false, 0, 0.01},
    {"Folder", "frames/", 1000, true, true, 0, 0.000001},
};

Picture FromPng(const test::Picture& png) {
  return Picture{png.width, png.height, png.pixels};
}

::testing::AssertionResult ReadMovie(const std::string& path, Decoded* decoded) {
  std::string error;
  bool ok = path.back() == '/' ? media_test::ReadFrameFolder(path, decoded, &error)
                               : media_test::DecodeMovie(path, decoded, &error);
  if (!ok) return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

class Movies : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Write("scene.lua", kScene); }
  std::string Path(const std::string& name) const { return folder_.File(name); }
  test::ProgramResult Run(const std::string& arguments) {
    return test::RunHost("--headless --fixed-dt 1/30 " + arguments);
  }
  // The screenshot of a run of `passes` passes.
  ::testing::AssertionResult Screenshot(int passes, Picture* picture,
                                        const std::string& scene = "") {
    std::string png = Path("pass-" + std::to_string(passes) + scene + ".png");
    test::ProgramResult run = Run("--frames " + std::to_string(passes) + " --screenshot " + png +
                                  " " + Path("scene.lua") + " " + scene);
    test::Picture read;
    if (run.status != 0 || !test::LoadPicture(png, &read))
      return ::testing::AssertionFailure() << "status " << run.status << ": " << run.output;
    *picture = FromPng(read);
    return ::testing::AssertionSuccess();
  }
  test::Folder folder_;
};

class MovieFormats : public Movies, public ::testing::WithParamInterface<Format> {};

// A run of 90 passes at 1/30 s gives 90 frames at 30 frames a second, frame k at k/30 s and the
// same as the screenshot of a run of k passes, and 3.0 s of sound: the --wav capture's samples,
// the tone from 1.0 s on.
TEST_P(MovieFormats, HoldOnePassAFrameAndTheSoundOfTheRun) {
  const Format& f = GetParam();
  const std::string movie = Path(f.file);
  test::ProgramResult run =
      Run("--frames 90 --movie " + movie + " --wav " + Path("run.wav") + " " + Path("scene.lua"));
  ASSERT_EQ(run.status, 0) << run.output;
  Decoded decoded;
  ASSERT_TRUE(ReadMovie(movie, &decoded));

  ASSERT_EQ(decoded.frames.size(), 90u);
  EXPECT_EQ(decoded.width, 160);
  EXPECT_EQ(decoded.height, 120);
  if (f.file[std::string(f.file).size() - 1] != '/') {
    EXPECT_EQ(decoded.rateNumerator, 30);
    EXPECT_EQ(decoded.rateDenominator, 1);
  }
  // A GIF has no start time (its first frame is shown at once) and keeps times in hundredths.
  const double start = std::string(f.name) == "Gif" ? decoded.times[0] - 1 / 30.0 : 0;
  for (size_t k = 0; k < decoded.times.size(); ++k)
    EXPECT_NEAR(decoded.times[k] - start, (k + 1) / 30.0, f.timeTolerance + 1e-9)
        << "frame " << k + 1;
  for (int passes : {1, 29, 30, 90}) {
    Picture shot;
    ASSERT_TRUE(Screenshot(passes, &shot));
    EXPECT_GE(media_test::Psnr(shot, decoded.frames[passes - 1]), f.minPsnr) << "pass " << passes;
    // The frame before is another picture: a frame out of its place would not pass.
    if (passes > 1) {
      EXPECT_LT(media_test::Psnr(shot, decoded.frames[passes - 2]), f.minPsnr) << "pass " << passes;
    }
  }

  test::Sound wav;
  ASSERT_TRUE(test::LoadSound(Path("run.wav"), &wav));
  ASSERT_EQ(wav.Frames(), 3u * kRate);
  size_t first = 0, last = 0;
  ASSERT_TRUE(test::LoudPart(wav, 0.05, &first, &last));
  EXPECT_NEAR(static_cast<double>(first), kRate, kRate / 100.0) << "the tone in the capture";
  if (!f.sound) {
    EXPECT_FALSE(decoded.hasSound);
    return;
  }
  ASSERT_TRUE(decoded.hasSound);
  std::vector<int16_t> got = media_test::SoundFromZero(decoded);
  if (f.exactSound) {
    EXPECT_EQ(got, wav.samples);
    return;
  }
  // A lossy codec may pad the end to its block.
  ASSERT_GE(got.size(), wav.samples.size());
  EXPECT_LE(got.size() - wav.samples.size(), 2u * 2048);
  test::Sound heard{kRate, 2, got};
  size_t heardFirst = 0, heardLast = 0;
  ASSERT_TRUE(test::LoudPart(heard, 0.05, &heardFirst, &heardLast));
  EXPECT_NEAR(static_cast<double>(heardFirst), static_cast<double>(first), kRate / 100.0);
  for (int channel = 0; channel < 2; ++channel)
    EXPECT_GE(media_test::SoundSnr(wav.samples, got, channel, kRate + kRate / 50, kRate),
              f.minSoundSnr)
        << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(Run, MovieFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.name);
                         });

// A single-buffered display gives its pixel buffer once a pass: the frame of pass k is the
// screenshot of a run of k passes.
TEST_F(Movies, OfASingleBufferedDisplayHoldOneFrameAPass) {
  const std::string movie = Path("frames/");
  test::ProgramResult run =
      Run("--frames 40 --movie " + movie + " " + Path("scene.lua") + " single");
  ASSERT_EQ(run.status, 0) << run.output;
  Decoded decoded;
  ASSERT_TRUE(ReadMovie(movie, &decoded));
  ASSERT_EQ(decoded.frames.size(), 40u);
  for (int passes : {1, 20, 40}) {
    Picture shot;
    ASSERT_TRUE(Screenshot(passes, &shot, "single"));
    EXPECT_EQ(decoded.frames[passes - 1].pixels, shot.pixels) << "pass " << passes;
    EXPECT_NEAR(decoded.times[passes - 1], passes / 30.0, 1e-6);
  }
}

// --movie-size scales every frame; --movie-fps puts frames on its own grid.
TEST_F(Movies, TakeTheSizeAndRateAskedFor) {
  const std::string movie = Path("small.mkv");
  test::ProgramResult run = Run("--frames 30 --movie " + movie +
                                " --movie-size 80x60 --movie-fps 10 " + Path("scene.lua"));
  ASSERT_EQ(run.status, 0) << run.output;
  Decoded decoded;
  ASSERT_TRUE(ReadMovie(movie, &decoded));
  EXPECT_EQ(decoded.width, 80);
  EXPECT_EQ(decoded.height, 60);
  EXPECT_EQ(decoded.rateNumerator, 10);
  // 30 passes of 1/30 s on a grid of 1/10 s: the first pass nearest to each point of it, from
  // pass 1 (1/30 s, point 0) to pass 29 (9.67/10 s, point 10).
  ASSERT_EQ(decoded.frames.size(), 11u);
  for (size_t k = 0; k < decoded.times.size(); ++k)
    EXPECT_NEAR(decoded.times[k], k / 10.0, 0.0005) << "frame " << k;
}

// However the run ends, the movie is finished and holds every frame shown: a script error, os.exit
// and a stop signal.
struct Ending {
  const char* name;
  const char* arguments;  // to the scene
  int status;
};

class MovieEndings : public Movies, public ::testing::WithParamInterface<Ending> {};

TEST_P(MovieEndings, LeaveAFinishedMovieOfEveryFrameShown) {
  const Ending& e = GetParam();
  const std::string movie = Path("run.mp4");
  test::ProgramResult run = Run("--movie " + movie + " " + Path("scene.lua") + " " + e.arguments);
  EXPECT_EQ(run.status, e.status) << run.output;
  Decoded decoded;
  ASSERT_TRUE(ReadMovie(movie, &decoded));
  EXPECT_EQ(decoded.decodeErrors, 0);
  EXPECT_EQ(decoded.frames.size(), 45u);
  ASSERT_TRUE(decoded.hasSound);
  EXPECT_NEAR(static_cast<double>(media_test::SoundFromZero(decoded).size() / 2), 1.5 * kRate,
              2048);
}

INSTANTIATE_TEST_SUITE_P(Run, MovieEndings,
                         ::testing::Values(Ending{"ScriptError", "error 45", 1},
                                           Ending{"OsExit", "exit 45", 3}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

struct Stop {
  const char* name;
  const char* file;
  int signal;
};

class MovieStops : public Movies, public ::testing::WithParamInterface<Stop> {};

// SIGTERM finishes the movie, with every frame shown before it; after SIGKILL the file reads up to
// its last cluster or fragment, each frame at its time.
TEST_P(MovieStops, LeaveAMovieThatReads) {
  const Stop& s = GetParam();
  const std::string movie = Path(s.file);
  test::HostProcess host;
  ASSERT_TRUE(host.Start(
      {"--headless", "--fixed-dt", "1/30", "--movie", movie, Path("scene.lua"), "print"}));
  std::string line;
  ASSERT_TRUE(host.WaitForLine("pass 150", &line)) << host.Output();
  host.Signal(s.signal);
  EXPECT_EQ(host.Wait(), 128 + s.signal) << host.Output();
  // The passes shown before the signal arrived.
  int shown = 150;
  for (const std::string& printed : test::SplitLines(host.Output()))
    if (printed.rfind("pass ", 0) == 0) shown = std::max(shown, std::stoi(printed.substr(5)));

  Decoded decoded;
  ASSERT_TRUE(ReadMovie(movie, &decoded));
  if (s.signal == SIGTERM) {
    EXPECT_EQ(decoded.decodeErrors, 0);
    EXPECT_GE(decoded.frames.size(), static_cast<size_t>(shown));
  } else {
    // At least the first clusters, of about a second each, were on the disk.
    EXPECT_GE(decoded.frames.size(), 30u);
  }
  for (size_t k = 0; k < decoded.times.size(); ++k)
    ASSERT_NEAR(decoded.times[k], (k + 1) / 30.0, 0.0005) << "frame " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Run, MovieStops,
    ::testing::Values(Stop{"TermWebm", "run.webm", SIGTERM}, Stop{"TermMp4", "run.mp4", SIGTERM},
                      Stop{"KillWebm", "run.webm", SIGKILL}, Stop{"KillMp4", "run.mp4", SIGKILL},
                      Stop{"KillMkv", "run.mkv", SIGKILL}),
    [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

// What cannot be a movie is refused before the script runs, with status 2, and nothing is
// written.
TEST_F(Movies, AreRefusedBeforeTheRun) {
  ASSERT_EQ(mkdir(Path("frames").c_str(), 0777), 0);
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"--movie " + Path("run.avi"), "--movie " + Path("run.avi") + ": a movie's name ends in"},
      {"--movie " + Path("run"), "a movie's name ends in .webm, .mp4, .mkv or .gif"},
      {"--movie " + Path("missing/run.webm"), "the folder " + Path("missing") + " does not exist"},
      {"--movie " + Path("scene.lua/run.webm"), Path("scene.lua") + " is not a folder"},
      {"--movie ''", "--movie needs a file name, not an empty value"},
      {"--movie " + Path("frames/") + " --wav " + Path("frames/sound.wav"),
       "two outputs of one run go to different files"},
      {"--movie-size 80x60", "--movie-size goes with --movie, which is not given"},
      {"--movie " + Path("run.webm") + " --movie-size 80", "--movie-size needs WIDTHxHEIGHT"},
      {"--movie " + Path("run.webm") + " --movie-size 0x60", "--movie-size needs WIDTHxHEIGHT"},
      {"--movie " + Path("run.webm") + " --movie-fps 0", "--movie-fps needs frames a second"},
      {"--movie " + Path("run.webm") + " --movie-quality 101",
       "--movie-quality needs a whole number 1 to 100"},
      {"--movie " + Path("run.webm") + " --watch", "--movie records one run"},
      {"--movie " + Path("run.webm") + " --movie-size 16384x16 --frames 2",
       "--movie-size 16384x16: VP8 (" + Path("run.webm") +
           ") takes a width and height of at most 16383"},
      {"--movie " + Path("run.webm") + " --movie-size 16x16384 --frames 2",
       "VP8 (" + Path("run.webm") + ") takes a width and height of at most 16383"},
  };
  for (const Case& c : cases) {
    test::ProgramResult run = Run(c.arguments + " " + Path("scene.lua") + " print");
    EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_EQ(run.output.find("pass 1"), std::string::npos) << "the script ran: " << c.arguments;
  }
  struct stat info;
  EXPECT_NE(stat(Path("run.webm").c_str(), &info), 0);
  EXPECT_NE(stat(Path("frames/frames.txt").c_str(), &info), 0);
}

}  // namespace
