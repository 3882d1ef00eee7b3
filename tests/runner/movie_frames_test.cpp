// A movie shows what the first display showed: a frame at every point of the --movie-fps grid
// at the point's own time (a GIF's delays in whole hundredths, said when they cannot be exact),
// the run's last frame, a repeated frame for a pass that showed nothing, a resized window at its
// own aspect; what a format rounds is said, a run that showed nothing makes no movie in any
// format, and a full disk ends the run with a message that names the file and says what of it
// plays. Every movie comes from the real tarnwick-host and is decoded back with FFmpeg.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/capture_helpers.h"
#include "tests/support/folder.h"
#include "tests/support/movie_decode.h"
#include "tests/support/run_program.h"

namespace {

using media_test::Decoded;
using media_test::Picture;

// A double-buffered display of 160x120 whose passes differ: a background from the pass number and
// a block that moves. arg[1]: "oddflips" flips in odd passes only; "resize" makes the window (and
// its buffer) 320x120 in pass 3; "odd" opens a display of 161x121; "noise" adds 200 small blocks
// of random colours every pass; "nodisplay" opens no display and plays a tone.
constexpr char kScene[] = R"lua(
local mode = arg[1]
if mode == "nodisplay" then
  tarnwick.open_audio()
  tarnwick.play(tarnwick.tone{frequency = 440, seconds = 0.5})
  tarnwick.run{fps = 0, frame = function(n) end}
  return
end
local w, h = 160, 120
if mode == "odd" then w, h = 161, 121 end
local d = tarnwick.open_display{width = w, height = h, resize_buffer = true}
tarnwick.begin_double_buffer(d)
tarnwick.run{fps = 0, frame = function(n)
  local pass = n + 1
  if mode == "resize" and pass == 3 then tarnwick.move_display(d, 0, 0, 320, 120) end
  local width, height = tarnwick.size(d)
  tarnwick.rect(d, 0, 0, width, height, 0xFF000000 | (pass * 40 % 256) << 16 | 0x3060)
  tarnwick.rect(d, (pass * 7) % (width - 20), height // 3, 20, height // 3, 0xFFFFFF00)
  if mode == "noise" then
    for i = 1, 200 do
      tarnwick.rect(d, math.random(0, width - 4), math.random(0, height - 4), 4, 4,
                    0xFF000000 | math.random(0, 0xFFFFFF))
    end
  end
  if mode ~= "oddflips" or pass % 2 == 1 then tarnwick.flip(d) end
end}
)lua";

struct Format {
  const char* name;
  const char* file;      // a name ending in / is a folder of frames
  double minPsnr;        // a frame against the screenshot, dB (1000: exactly)
  double timeTolerance;  // seconds
};

std::ostream& operator<<(std::ostream& out, const Format& f) {
  return out << f.name;
}

// Measured on this scene: VP8 and H.264 above 33 dB a frame; the frame of the pass before is
// under 25 dB from the screenshot.
const Format kFormats[] = {
    {"Webm", "run.webm", 30, 0.0005},  {"Mp4", "run.mp4", 30, 0.0005},
    {"Mkv", "run.mkv", 30, 0.0005},    {"Gif", "run.gif", 1000, 1e-9},
    {"Folder", "frames/", 1000, 1e-6},
};

bool IsFolder(const std::string& file) {
  return file.back() == '/';
}

bool IsGif(const Format& f) {
  return std::string(f.name) == "Gif";
}

bool Missing(const std::string& path) {
  struct stat info;
  std::string name = path;
  if (IsFolder(name)) name.pop_back();
  return stat(name.c_str(), &info) != 0;
}

class MovieFrames : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Write("scene.lua", kScene); }
  std::string Path(const std::string& name) const { return folder_.File(name); }
  test::ProgramResult Run(const std::string& arguments, const std::string& mode = "") {
    return test::RunHost("--headless " + arguments + " " + Path("scene.lua") + " " + mode);
  }
  ::testing::AssertionResult Read(const std::string& path, Decoded* decoded) {
    std::string error;
    bool ok = IsFolder(path) ? media_test::ReadFrameFolder(path, decoded, &error)
                             : media_test::DecodeMovie(path, decoded, &error);
    if (!ok) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
  }
  // The screenshot of a run of `passes` passes at 1/30 s.
  ::testing::AssertionResult Screenshot(int passes, Picture* picture,
                                        const std::string& mode = "") {
    std::string png = Path("pass-" + std::to_string(passes) + mode + ".png");
    test::ProgramResult run =
        Run("--fixed-dt 1/30 --frames " + std::to_string(passes) + " --screenshot " + png, mode);
    test::Picture read;
    if (run.status != 0 || !test::LoadPicture(png, &read))
      return ::testing::AssertionFailure() << "status " << run.status << ": " << run.output;
    *picture = Picture{read.width, read.height, read.pixels};
    return ::testing::AssertionSuccess();
  }
  test::Folder folder_;
};

class MovieFramesByFormat : public MovieFrames, public ::testing::WithParamInterface<Format> {};

// Ten passes of 1/30 s on a grid of 25 frames a second: passes 1 to 10 fall on points 1, 2, 3, 3,
// 4, 5, 6, 7, 8, 8, so the movie has 8 frames, frame k at k/25 s (a GIF's delays 4 hundredths
// each), and its last frame is the last pass's, not pass 9's, which reached point 8 first.
TEST_P(MovieFramesByFormat, FallOnTheGridAndEndWithTheLastFrameShown) {
  const Format& f = GetParam();
  const std::string movie = Path(f.file);
  test::ProgramResult run = Run("--fixed-dt 1/30 --frames 10 --movie-fps 25 --movie " + movie);
  ASSERT_EQ(run.status, 0) << run.output;
  Decoded decoded;
  ASSERT_TRUE(Read(movie, &decoded));
  ASSERT_EQ(decoded.frames.size(), 8u);
  for (size_t k = 1; k < decoded.times.size(); ++k)
    EXPECT_NEAR(decoded.times[k] - decoded.times[k - 1], 0.04, f.timeTolerance) << "frame " << k;
  // A GIF's first frame is shown at once: it has no start time.
  if (!IsGif(f)) {
    for (size_t k = 0; k < decoded.times.size(); ++k)
      EXPECT_NEAR(decoded.times[k], (k + 1) / 25.0, f.timeTolerance) << "frame " << k;
  }
  Picture last, before;
  ASSERT_TRUE(Screenshot(10, &last));
  ASSERT_TRUE(Screenshot(9, &before));
  EXPECT_GE(media_test::Psnr(last, decoded.frames.back()), f.minPsnr);
  EXPECT_LT(media_test::Psnr(before, decoded.frames.back()), f.minPsnr);
  EXPECT_EQ(run.output.find("hundredths"), std::string::npos) << run.output;
}

// A pass that presents nothing repeats the frame shown before: eight passes that flip only in
// the odd ones give eight frames, frame 2k the same as frame 2k - 1.
TEST_P(MovieFramesByFormat, HoldOneFrameAPassWhenAPassShowsNothing) {
  const Format& f = GetParam();
  const std::string movie = Path(f.file);
  test::ProgramResult run = Run("--fixed-dt 1/30 --frames 8 --movie " + movie, "oddflips");
  ASSERT_EQ(run.status, 0) << run.output;
  Decoded decoded;
  ASSERT_TRUE(Read(movie, &decoded));
  ASSERT_EQ(decoded.frames.size(), 8u);
  for (int passes : {1, 7}) {
    Picture shot;
    ASSERT_TRUE(Screenshot(passes, &shot, "oddflips"));
    EXPECT_GE(media_test::Psnr(shot, decoded.frames[passes - 1]), f.minPsnr) << "pass " << passes;
    EXPECT_GE(media_test::Psnr(shot, decoded.frames[passes]), f.minPsnr) << "pass " << passes + 1;
  }
}

// A run that shows no frame makes no movie, in every format alike: a line that says so, no file,
// and the run's own status (0: the movie is a record of the run, not a check).
TEST_P(MovieFramesByFormat, AreNotMadeOfARunThatShowsNoFrame) {
  const Format& f = GetParam();
  const std::string movie = Path(f.file);
  test::ProgramResult run = Run("--fixed-dt 1/30 --frames 30 --movie " + movie, "nodisplay");
  EXPECT_EQ(run.status, 0) << run.output;
  std::string named = movie;
  if (IsFolder(named)) named.pop_back();
  EXPECT_NE(run.output.find("--movie " + named + ": no frame was shown"), std::string::npos)
      << run.output;
  // Nothing is said of the frames of a movie that is not made (a GIF's rounded delays).
  EXPECT_EQ(run.output.find("delays"), std::string::npos) << run.output;
  EXPECT_TRUE(Missing(movie)) << run.output;
}

// H.264 rounds an odd size up and says so; the other formats keep it.
TEST_P(MovieFramesByFormat, SayWhenTheyRoundAnOddSize) {
  const Format& f = GetParam();
  const std::string movie = Path(f.file);
  test::ProgramResult run = Run("--fixed-dt 1/30 --frames 3 --movie " + movie, "odd");
  ASSERT_EQ(run.status, 0) << run.output;
  const bool h264 = std::string(f.name) == "Mp4" || std::string(f.name) == "Mkv";
  const std::string line =
      "H.264 needs an even width and height: the 161x121 frames are made "
      "162x122, the last column and row repeated";
  EXPECT_EQ(run.output.find(line) != std::string::npos, h264) << run.output;
  Decoded decoded;
  ASSERT_TRUE(Read(movie, &decoded));
  EXPECT_EQ(decoded.width, h264 ? 162 : 161);
  EXPECT_EQ(decoded.height, h264 ? 122 : 121);
}

INSTANTIATE_TEST_SUITE_P(Run, MovieFramesByFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.name);
                         });

// A GIF at 30 frames a second cannot have equal delays: the run says how they are rounded, and
// they add up (every frame within half a hundredth of its time).
TEST_F(MovieFrames, GifSaysHowItRoundsDelaysThatAreNoWholeHundredths) {
  const std::string movie = Path("run.gif");
  test::ProgramResult run = Run("--fixed-dt 1/30 --frames 13 --movie " + movie);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("--movie " + movie +
                            ": a GIF's delays are whole hundredths of a second: at 30 frames a "
                            "second they are 2 of 3 and 1 of 4 hundredths in every 3 frames"),
            std::string::npos)
      << run.output;
  Decoded decoded;
  ASSERT_TRUE(Read(movie, &decoded));
  ASSERT_EQ(decoded.frames.size(), 13u);
  for (size_t k = 1; k < decoded.times.size(); ++k) {
    double delay = decoded.times[k] - decoded.times[k - 1];
    EXPECT_TRUE(std::fabs(delay - 0.03) < 1e-9 || std::fabs(delay - 0.04) < 1e-9)
        << "frame " << k << ": " << delay;
    // The first frame, at 1/30 s, is at 3 hundredths.
    EXPECT_NEAR(decoded.times[k] - decoded.times[0] + 0.03, (k + 1) / 30.0, 0.005 + 1e-9)
        << "frame " << k;
  }
}

// A window made 320x120 in pass 3 is kept at its aspect in a movie of 160x120: the picture in the
// middle 60 rows, black above and below. A folder of frames keeps each frame as shown: 160x120
// frames, then 320x120 ones, each the screenshot of its pass.
TEST_F(MovieFrames, OfAResizedWindowKeepItsAspect) {
  const std::string movie = Path("run.mkv");
  test::ProgramResult run = Run("--fixed-dt 1/30 --frames 6 --movie " + movie, "resize");
  ASSERT_EQ(run.status, 0) << run.output;
  Decoded decoded;
  ASSERT_TRUE(Read(movie, &decoded));
  ASSERT_EQ(decoded.frames.size(), 6u);
  ASSERT_EQ(decoded.width, 160);
  ASSERT_EQ(decoded.height, 120);
  auto bright = [](const Picture& p, int x, int y) {
    uint32_t c = p.pixels[static_cast<size_t>(y) * p.width + x];
    return std::max({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF});
  };
  EXPECT_GT(bright(decoded.frames[1], 80, 10), 60u) << "before the resize, no bars";
  for (int y : {5, 20, 100, 115}) EXPECT_LT(bright(decoded.frames[5], 80, y), 24u) << "row " << y;
  EXPECT_GT(bright(decoded.frames[5], 80, 60), 60u) << "the picture";

  const std::string frames = Path("frames/");
  run = Run("--fixed-dt 1/30 --frames 6 --movie " + frames, "resize");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(Read(frames, &decoded));
  ASSERT_EQ(decoded.frames.size(), 6u);
  for (int passes : {2, 3, 6}) {
    Picture shot;
    ASSERT_TRUE(Screenshot(passes, &shot, "resize"));
    EXPECT_EQ(decoded.frames[passes - 1].width, passes < 3 ? 160 : 320) << "pass " << passes;
    EXPECT_EQ(decoded.frames[passes - 1].pixels, shot.pixels) << "pass " << passes;
  }
}

// A disk that fills during the run ends it with status 1 and a message that names the movie and
// says what of it plays; that part reads back. The disk is a small tmpfs the test mounts, else
// (without the right to mount) a limit on the size of files.
class FullDisk : public MovieFrames, public ::testing::WithParamInterface<Format> {
 protected:
  void SetUp() override {
    MovieFrames::SetUp();
    disk_ = Path("disk");
    ASSERT_EQ(mkdir(disk_.c_str(), 0777), 0);
    mounted_ = mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=96k") == 0;
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }
  test::ProgramResult RunOnDisk(const std::string& arguments) {
    std::string limit = mounted_ ? "" : "trap '' XFSZ; ulimit -f 96; ";
    return test::RunProgram(limit + TARNWICK_HOST_PATH + " --headless " + arguments + " " +
                            Path("scene.lua") + " noise");
  }
  std::string disk_;
  bool mounted_ = false;
};

TEST_P(FullDisk, EndsTheRunSayingWhatOfTheMoviePlays) {
  const Format& f = GetParam();
  const std::string movie = disk_ + "/" + f.file;
  test::ProgramResult run = RunOnDisk("--fixed-dt 1/30 --frames 300 --movie " + movie);
  EXPECT_EQ(run.status, 1) << run.output;
  std::string named = movie;
  if (IsFolder(named)) named.pop_back();
  EXPECT_NE(run.output.find("--movie " + named + ": cannot "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the movie is cut: "), std::string::npos) << run.output;
  Decoded decoded;
  ASSERT_TRUE(Read(movie, &decoded));
  EXPECT_GE(decoded.frames.size(), 1u);
  if (IsFolder(f.file)) {
    EXPECT_EQ(decoded.decodeErrors, 0) << "a cut frame is left";
    // The sound, which stops where the movie did, is no sound.wav of the whole run.
    EXPECT_TRUE(Missing(movie + "sound.wav"));
    EXPECT_FALSE(Missing(movie + "sound-cut-short.wav"));
    EXPECT_NE(run.output.find("its sound, cut short too, is kept as sound-cut-short.wav"),
              std::string::npos)
        << run.output;
  }
  for (size_t k = 0; k < decoded.times.size() && !IsGif(f); ++k)
    ASSERT_NEAR(decoded.times[k], (k + 1) / 30.0, f.timeTolerance) << "frame " << k;
}

INSTANTIATE_TEST_SUITE_P(Run, FullDisk, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
