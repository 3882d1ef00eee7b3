// The movie writer, checked by decoding what it wrote: frame counts and times, every picture
// against the one given, the sound against the sound given with its onset where it was, the
// files that a killed writer leaves, and the path checks.
#include "runner/media/movie.h"
#include "runner/media/movie_formats.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "tests/support/movie_decode.h"
#include "tests/support/folder.h"
#include "tests/support/wait.h"

namespace {

using media_test::Decoded;
using media_test::Picture;
using runner::MovieOptions;
using runner::MovieWriter;
using runner::PixelLayout;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRate = media_test::kSoundRate;

struct FormatCase {
  const char* name;
  const char* file;      // in the test's folder; a name ending in / is a folder of frames
  double minPsnr;        // of every frame against the frame given, dB (1000: exactly)
  bool sound;            // has a sound track
  bool exactSound;       // the samples given, else within minSoundSnr
  double minSoundSnr;    // dB, each channel over the tone
  int soundSlack;        // frames of padding a lossy encoder may leave after the end
  double timeTolerance;  // of each frame's time, seconds: half the time base's tick
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
  return out << c.name;
}

// Measured on this pattern at 320x240, quality 75: VP8 37.9-39.5 dB, H.264 37.9-39.2 dB (33.5-34.1
// when decoded as BT.601: the BT.709 tag matters), GIF 36.7-36.8 dB. Consecutive frames of the
// pattern are 13-21 dB apart, so a frame out of its place falls far below these. Over the sweep
// and the tone: Opus 43 dB, AAC 62 dB.
const FormatCase kFormats[] = {
    {"Webm", "movie.webm", 36, true, false, 35, 0, 0.0005},
    {"Mp4", "movie.mp4", 36, true, false, 50, 1024, 0.0005},
    {"Mkv", "movie.MKV", 36, true, true, 0, 0, 0.0005},
    {"Gif", "movie.gif", 34, false, false, 0, 0, 0.005},
    {"Folder", "frames/", 1000, true, true, 0, 0, 0.0000005},
};

bool IsFolderCase(const FormatCase& c) {
  std::string file = c.file;
  return file.back() == '/';
}

std::vector<int64_t> ThirtyASecond(int frames) {
  std::vector<int64_t> times;
  for (int k = 0; k < frames; ++k) times.push_back(std::llround(k * 1e6 / 30));
  return times;
}

// Writes pattern frames at `times` (microseconds) with the sound handed over in portions as the
// frames go (up to each frame's time and a thirtieth of a second more), then finishes.
::testing::AssertionResult WriteMovie(const std::string& path, const MovieOptions& options,
                                      const std::vector<int64_t>& times,
                                      const std::vector<int16_t>& sound) {
  MovieWriter writer;
  std::string error;
  if (!writer.Open(path, options, &error)) return ::testing::AssertionFailure() << error;
  size_t soundSent = 0;
  for (size_t k = 0; k < times.size(); ++k) {
    Picture picture = media_test::Pattern(kWidth, kHeight, static_cast<int>(k));
    MovieWriter::Frame* frame = writer.AcquireFrame(kWidth, kHeight, PixelLayout::kArgb8888Words);
    if (frame == nullptr) return ::testing::AssertionFailure() << "no buffer for frame " << k;
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(static_cast<uint8_t*>(frame->pixels) + y * frame->stride,
                  picture.pixels.data() + static_cast<size_t>(y) * kWidth, kWidth * 4);
    writer.SubmitFrame(frame, times[k]);
    size_t until = std::min(sound.size() / 2,
                            static_cast<size_t>((times[k] + 1000000 / 30) * kRate / 1000000));
    if (until > soundSent) {
      writer.AddSound(sound.data() + 2 * soundSent, until - soundSent);
      soundSent = until;
    }
  }
  if (soundSent < sound.size() / 2)
    writer.AddSound(sound.data() + 2 * soundSent, sound.size() / 2 - soundSent);
  if (!writer.Finish(&error)) return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Read(const std::string& path, Decoded* decoded) {
  std::string error;
  bool ok = path.back() == '/' ? media_test::ReadFrameFolder(path, decoded, &error)
                               : media_test::DecodeMovie(path, decoded, &error);
  if (!ok) return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

MovieOptions ThirtyFps() {
  MovieOptions options;
  options.rateNumerator = 30;
  options.rateDenominator = 1;
  return options;
}

class Formats : public ::testing::TestWithParam<FormatCase> {
 protected:
  std::string Path() const { return folder_.File(GetParam().file); }
  // Three seconds at 30 frames a second, with the test sound; decoded into `decoded_`.
  void WriteThreeSeconds() {
    sound_ = media_test::TestSound(3.0, 1.0);
    ASSERT_TRUE(WriteMovie(Path(), ThirtyFps(), ThirtyASecond(90), sound_));
    ASSERT_TRUE(Read(Path(), &decoded_));
  }
  test::Folder folder_;
  std::vector<int16_t> sound_;
  Decoded decoded_;
};

// 90 frames at 30/1 give 90 frames at 30 frames a second, at k/30 s, and 3.0 s of sound that
// starts at 0.
TEST_P(Formats, NinetyFramesAtThirtyFramesASecond) {
  const FormatCase& c = GetParam();
  WriteThreeSeconds();
  ASSERT_EQ(decoded_.frames.size(), 90u);
  EXPECT_EQ(decoded_.width, kWidth);
  EXPECT_EQ(decoded_.height, kHeight);
  if (!IsFolderCase(c) && std::string(c.name) != "Gif") {
    EXPECT_EQ(decoded_.rateNumerator, 30);
    EXPECT_EQ(decoded_.rateDenominator, 1);
  }
  for (size_t k = 0; k < decoded_.times.size(); ++k)
    EXPECT_NEAR(decoded_.times[k], k / 30.0, c.timeTolerance + 1e-9) << "frame " << k;
  // A keyframe every second, and no more (the clusters and fragments start at them).
  if (!IsFolderCase(c) && std::string(c.name) != "Gif") {
    ASSERT_EQ(decoded_.keyframes.size(), 90u);
    for (size_t k = 0; k < 90; ++k) EXPECT_EQ(decoded_.keyframes[k], k % 30 == 0) << "frame " << k;
  }
  ASSERT_EQ(decoded_.hasSound, c.sound);
  if (!c.sound) return;
  // The first sample given is decoded at 0 (after an encoder's priming, if any, before it).
  if (c.exactSound) {
    EXPECT_EQ(decoded_.soundStart, 0.0);
  }
  EXPECT_LE(decoded_.soundStart, 0.0);
  size_t given = sound_.size() / 2, got = media_test::SoundFromZero(decoded_).size() / 2;
  EXPECT_GE(got, given);
  EXPECT_LE(got, given + static_cast<size_t>(c.soundSlack));
}

// Frame k decoded is frame k given: exactly in the folder, else within the codec's PSNR.
TEST_P(Formats, EachFrameDecodesToTheFrameGiven) {
  const FormatCase& c = GetParam();
  WriteThreeSeconds();
  ASSERT_EQ(decoded_.frames.size(), 90u);
  double lowest = 1000, highest = 0;
  for (size_t k = 0; k < decoded_.frames.size(); ++k) {
    double psnr = media_test::Psnr(media_test::Pattern(kWidth, kHeight, static_cast<int>(k)),
                                   decoded_.frames[k]);
    lowest = std::min(lowest, psnr);
    highest = std::max(highest, psnr);
    EXPECT_GE(psnr, c.minPsnr) << "frame " << k;
  }
  RecordProperty("psnr_lowest", std::to_string(lowest));
  RecordProperty("psnr_highest", std::to_string(highest));
}

// The sound decoded is the sound given (exactly for FLAC and WAV), and the tone that starts at
// sample 48000 is heard at 1.000 s.
TEST_P(Formats, SoundDecodesToTheSoundGiven) {
  const FormatCase& c = GetParam();
  WriteThreeSeconds();
  if (!c.sound) {
    EXPECT_FALSE(decoded_.hasSound);
    return;
  }
  ASSERT_TRUE(decoded_.hasSound);
  std::vector<int16_t> decoded = media_test::SoundFromZero(decoded_);
  if (c.exactSound) {
    ASSERT_EQ(decoded.size(), sound_.size());
    EXPECT_TRUE(decoded == sound_);
    return;
  }
  int shift = media_test::SoundShift(sound_, decoded, kRate, 200);
  EXPECT_LE(std::abs(shift), 2) << "the onset is heard " << shift << " samples from 1.000 s";
  // Before the onset: silence (a lossy codec's pre-echo stays within the last 10 ms).
  double before = 0;
  for (size_t i = 0; i < static_cast<size_t>(kRate) * 99 / 100 * 2; ++i)
    before = std::max(before, std::abs(static_cast<double>(decoded[i])));
  EXPECT_LT(before, 200) << "sound before the onset";
  for (int channel = 0; channel < 2; ++channel) {
    double snr =
        media_test::SoundSnr(sound_, decoded, channel, kRate + kRate / 100, kRate * 19 / 10);
    RecordProperty("snr_channel_" + std::to_string(channel), std::to_string(snr));
    EXPECT_GE(snr, c.minSoundSnr) << "channel " << channel;
  }
}

// Frames on a variable rate keep their own times (to the time base); in a GIF a frame that comes
// less than 2 hundredths after the one before takes its place, so the last frame is always shown.
TEST_P(Formats, VariableRateKeepsEachFrameAtItsTime) {
  const FormatCase& c = GetParam();
  const std::vector<int64_t> times = {0,      16667,   50000,   83001,           88000,  300000,
                                      310500, 1250000, 1999999, 2000000 + 25000, 2700123};
  std::vector<int16_t> sound = media_test::TestSound(3.0, 1.0);
  ASSERT_TRUE(WriteMovie(Path(), MovieOptions{}, times, sound));
  Decoded decoded;
  ASSERT_TRUE(Read(Path(), &decoded));
  // kept: the frames whose times the movie keeps; shown: the frame each shows (for a GIF, the last
  // one that came less than 2 hundredths after it).
  std::vector<size_t> kept, shown;
  for (size_t k = 0; k < times.size(); ++k) {
    bool tooSoon = std::string(c.name) == "Gif" && k > 0 &&
                   std::llround(times[k] / 1e4) - std::llround(times[kept.back()] / 1e4) < 2;
    if (tooSoon) {
      shown.back() = k;
    } else {
      kept.push_back(k);
      shown.push_back(k);
    }
  }
  ASSERT_EQ(decoded.frames.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_NEAR(decoded.times[i], times[kept[i]] / 1e6, c.timeTolerance + 1e-9)
        << "frame " << kept[i];
    EXPECT_GE(media_test::Psnr(media_test::Pattern(kWidth, kHeight, static_cast<int>(shown[i])),
                               decoded.frames[i]),
              c.minPsnr)
        << "frame " << shown[i];
  }
}

// An odd size stays as it is, except for H.264, which gets one column and row more that repeat
// the last ones.
TEST_P(Formats, OddSizeIsKeptOrRoundedUpToEven) {
  const FormatCase& c = GetParam();
  constexpr int kOddWidth = 101, kOddHeight = 75;
  bool h264 = std::string(c.name) == "Mp4" || std::string(c.name) == "Mkv";
  {
    MovieWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(Path(), ThirtyFps(), &error)) << error;
    for (int k = 0; k < 10; ++k) {
      Picture picture = media_test::Pattern(kOddWidth, kOddHeight, k);
      writer.AddFrame(picture.pixels.data(), kOddWidth * 4, kOddWidth, kOddHeight,
                      PixelLayout::kArgb8888Words, std::llround(k * 1e6 / 30));
    }
    ASSERT_TRUE(writer.Finish(&error)) << error;
  }
  Decoded decoded;
  ASSERT_TRUE(Read(Path(), &decoded));
  ASSERT_EQ(decoded.frames.size(), 10u);
  // At this size the bars' sharp edges are much of the picture: VP8 and H.264 measured 31.2-33.4
  // dB, GIF 36 dB; still far above a frame's neighbours (13-21 dB).
  const double bound = std::min(c.minPsnr, 28.0);
  EXPECT_EQ(decoded.width, h264 ? kOddWidth + 1 : kOddWidth);
  EXPECT_EQ(decoded.height, h264 ? kOddHeight + 1 : kOddHeight);
  for (int k = 0; k < 10; ++k) {
    const Picture& got = decoded.frames[k];
    Picture inside{kOddWidth, kOddHeight, {}};
    for (int y = 0; y < kOddHeight; ++y)
      for (int x = 0; x < kOddWidth; ++x) inside.pixels.push_back(got.pixels[y * got.width + x]);
    EXPECT_GE(media_test::Psnr(media_test::Pattern(kOddWidth, kOddHeight, k), inside),
              c.minPsnr >= 1000 ? c.minPsnr : bound)
        << "frame " << k;
    if (!h264) continue;
    // The added column looks like the last one (measured 28 dB; a column left black is under 10).
    Picture lastColumn{1, kOddHeight, {}}, addedColumn{1, kOddHeight, {}};
    for (int y = 0; y < kOddHeight; ++y) {
      lastColumn.pixels.push_back(got.pixels[y * got.width + kOddWidth - 1]);
      addedColumn.pixels.push_back(got.pixels[y * got.width + kOddWidth]);
    }
    EXPECT_GE(media_test::Psnr(lastColumn, addedColumn), 24) << "frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Movie, Formats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

class KilledWriters : public Formats {};

// A writer killed with SIGKILL part-way through (five seconds given, never finished) leaves a file
// that opens and decodes up to its last cluster or fragment: at least the four seconds before the
// last keyframe, each frame and the sound as given.
TEST_P(KilledWriters, LeaveAFileThatDecodesUpToItsLastCluster) {
  const FormatCase& c = GetParam();
  const std::string path = Path();
  const std::vector<int16_t> sound = media_test::TestSound(5.0, 1.0);
  constexpr int kFrames = 150;
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MovieWriter writer;
    std::string error;
    if (!writer.Open(path, ThirtyFps(), &error)) _exit(1);
    size_t soundSent = 0;
    for (int k = 0; k < kFrames; ++k) {
      Picture picture = media_test::Pattern(kWidth, kHeight, k);
      writer.AddFrame(picture.pixels.data(), kWidth * 4, kWidth, kHeight,
                      PixelLayout::kArgb8888Words, std::llround(k * 1e6 / 30));
      size_t until = std::min(sound.size() / 2, static_cast<size_t>(k + 1) * kRate / 30);
      writer.AddSound(sound.data() + 2 * soundSent, until - soundSent);
      soundSent = until;
    }
    while (true) pause();  // killed here, the movie never finished
  }
  // Waits until the clusters up to the keyframe at 4 s are in the file.
  constexpr size_t kClosed = 120;
  int status = 0;
  bool exited = false;
  Decoded decoded;
  bool written = test::WaitUntil(
      test::Deadline(),
      [&] {
        if (waitpid(child, &status, WNOHANG) == child) exited = true;
        std::string error;
        return exited || (media_test::DecodeMovie(path, &decoded, &error) &&
                          decoded.frames.size() >= kClosed);
      },
      std::chrono::milliseconds(50));
  kill(child, SIGKILL);
  if (!exited) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";
  ASSERT_TRUE(written) << "the file never held " << kClosed << " frames";

  ASSERT_TRUE(Read(path, &decoded));
  ASSERT_GE(decoded.frames.size(), kClosed);
  EXPECT_LT(decoded.frames.size(), static_cast<size_t>(kFrames)) << "the last cluster was open";
  for (size_t k = 0; k < decoded.frames.size(); ++k) {
    EXPECT_NEAR(decoded.times[k], k / 30.0, c.timeTolerance + 1e-9) << "frame " << k;
    EXPECT_GE(media_test::Psnr(media_test::Pattern(kWidth, kHeight, static_cast<int>(k)),
                               decoded.frames[k]),
              c.minPsnr)
        << "frame " << k;
  }
  ASSERT_TRUE(decoded.hasSound);
  std::vector<int16_t> got = media_test::SoundFromZero(decoded);
  constexpr size_t kHeard = kRate * 39 / 10;  // in the clusters before the keyframe at 4 s
  ASSERT_GE(got.size() / 2, kHeard);
  if (c.exactSound) {
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sound.begin()));
  } else {
    EXPECT_LE(std::abs(media_test::SoundShift(sound, got, kRate, 200)), 2);
    for (int channel = 0; channel < 2; ++channel)
      EXPECT_GE(
          media_test::SoundSnr(sound, got, channel, kRate + kRate / 100, kHeard - kRate * 11 / 10),
          c.minSoundSnr)
          << "channel " << channel;
  }
}

INSTANTIATE_TEST_SUITE_P(Movie, KilledWriters,
                         ::testing::Values(kFormats[0], kFormats[1], kFormats[2]),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

// WhyMovieRefused as a user without root's rights: root may write into any folder.
std::string WhyMovieRefusedAsUser(const std::string& path) {
  if (getuid() != 0) return runner::WhyMovieRefused(path);
  int pipe[2];
  if (::pipe(pipe) != 0) return "no pipe";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe[0]);
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
    std::string why = runner::WhyMovieRefused(path);
    ssize_t written = write(pipe[1], why.data(), why.size());
    _exit(written == static_cast<ssize_t>(why.size()) ? 0 : 1);
  }
  close(pipe[1]);
  std::string why;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe[0], buffer, sizeof buffer)) > 0) why.append(buffer, got);
  close(pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the check did not run";
  return why;
}

// Names of no movie format, missing and unwritable folders, a file where a folder is wanted and a
// folder that holds frames already are refused; every format's name and new or empty folders
// are taken.
TEST(MoviePaths, AreCheckedBeforeTheRun) {
  test::Folder folder;
  std::string base = folder.File("");
  base.pop_back();
  // Writable for everyone but `locked`.
  ASSERT_EQ(chmod(base.c_str(), 0777), 0);
  const std::string locked = folder.File("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  const std::string old = folder.File("old");
  ASSERT_EQ(mkdir(old.c_str(), 0777), 0);
  ASSERT_EQ(chmod(old.c_str(), 0777), 0);
  folder.Write("old/frame-000001.png", "");
  const std::string kFormatsOnly =
      "a movie's name ends in .webm, .mp4, .mkv or .gif, or in / for a folder of frames";
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"", "the movie's name is empty"},
      {folder.File("movie.avi"), kFormatsOnly},
      {folder.File("movie"), kFormatsOnly},
      {folder.File("movie.webm.part"), kFormatsOnly},
      {"/nonexistent/movie.webm", "the folder /nonexistent does not exist"},
      {"/nonexistent/frames/", "the folder /nonexistent does not exist"},
      {"/etc/passwd/movie.mp4", "/etc/passwd is not a folder"},
      {locked + "/movie.mkv", "the folder " + locked + " cannot be written"},
      {locked + "/", "the folder " + locked + " cannot be written"},
      {locked + "/frames/", "the folder " + locked + " cannot be written"},
      {old + "/", "the folder " + old + " already holds the frames of a movie"},
      {old, "the folder " + old + " already holds the frames of a movie"},
      {folder.File("movie.webm"), ""},
      {folder.File("Movie.MP4"), ""},
      {folder.File("movie.mkv"), ""},
      {folder.File("movie.Gif"), ""},
      {folder.File("frames/"), ""},
      {base, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WhyMovieRefusedAsUser(c.path), c.why) << "path " << c.path;
}

// Open refuses what it cannot do before anything is made.
TEST(MovieOpen, RefusesBadOptions) {
  test::Folder folder;
  struct Case {
    const char* name;
    MovieOptions options;
    const char* why;
  };
  MovieOptions oneSide;
  oneSide.width = 64;
  MovieOptions tooLarge;
  tooLarge.width = tooLarge.height = 16385;
  MovieOptions noDenominator;
  noDenominator.rateNumerator = 30;
  noDenominator.rateDenominator = 0;
  MovieOptions quality;
  quality.quality = 0;
  MovieOptions threads;
  threads.threads = -1;
  const Case cases[] = {
      {"OneSide", oneSide,
       "the width and height are 1 to 16384, or both 0 for the first frame's size"},
      {"TooLarge", tooLarge,
       "the width and height are 1 to 16384, or both 0 for the first frame's size"},
      {"NoDenominator", noDenominator,
       "the frame rate is a positive fraction, or 0 for a variable rate"},
      {"Quality", quality, "the quality is 1 to 100"},
      {"Threads", threads, "the threads are 0 to 64"},
  };
  for (const Case& c : cases) {
    MovieWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(folder.File("movie.webm"), c.options, &error)) << c.name;
    EXPECT_EQ(error, c.why) << c.name;
    EXPECT_NE(access(folder.File("movie.webm").c_str(), F_OK), 0) << c.name << ": a file was made";
  }
  MovieWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open(folder.File("movie.avi"), MovieOptions{}, &error));
  EXPECT_EQ(writer.AcquireFrame(8, 8, PixelLayout::kRgbaBytes), nullptr) << "not open";
}

// Each format's largest side, the odd sizes H.264 rounds and the GIF delays that cannot be whole
// hundredths, as the format table says them; Open refuses a size the format's encoder refuses.
TEST(MovieFormats, SayWhatEachFormatTakesAndRounds) {
  struct Size {
    const char* file;
    int width, height;
    bool refused;
    const char* note;  // the start of the size note, or empty
  };
  const Size sizes[] = {
      {"m.webm", 16384, 16, true, ""},
      {"m.webm", 16, 16384, true, ""},
      {"m.webm", 16383, 16383, false, ""},
      {"m.mp4", 16384, 16384, false, ""},
      {"m.mkv", 161, 120, false,
       "H.264 needs an even width and height: the 161x120 frames are "
       "made 162x120, the last column repeated"},
      {"m.mp4", 160, 121, false,
       "H.264 needs an even width and height: the 160x121 frames are "
       "made 160x122, the last row repeated"},
      {"m.webm", 161, 121, false, ""},
      {"m.gif", 16384, 16384, false, ""},
      {"frames/", 161, 121, false, ""},
  };
  for (const Size& c : sizes) {
    const std::string why = runner::WhyMovieSizeRefused(c.file, c.width, c.height);
    EXPECT_EQ(!why.empty(), c.refused)
        << c.file << " " << c.width << "x" << c.height << ": " << why;
    if (c.refused) {
      EXPECT_EQ(why, std::string("VP8 (") + c.file + ") takes a width and height of at most 16383");
    }
    EXPECT_EQ(runner::MovieSizeNote(c.file, c.width, c.height), c.note) << c.file;
  }
  struct Rate {
    int numerator, denominator;
    const char* note;  // a part of the timing note, or empty for none
  };
  const Rate rates[] = {
      {25, 1, ""},
      {50, 1, ""},
      {10, 1, ""},
      {30, 1, "at 30 frames a second they are 2 of 3 and 1 of 4 hundredths in every 3 frames"},
      {24, 1, "at 24 frames a second they are 5 of 4 and 1 of 5 hundredths in every 6 frames"},
      {30000, 1001, "at 29.97 frames a second they are 3 and 4 hundredths"},
      {60, 1,
       "at 60 frames a second a frame that comes less than 2 hundredths after the one "
       "before takes its place"},
  };
  for (const Rate& r : rates) {
    const std::string note = runner::MovieTimingNote("m.gif", r.numerator, r.denominator);
    if (std::string(r.note).empty())
      EXPECT_EQ(note, "") << r.numerator << "/" << r.denominator;
    else
      EXPECT_NE(note.find(r.note), std::string::npos) << note;
    EXPECT_EQ(runner::MovieTimingNote("m.webm", r.numerator, r.denominator), "");
  }
  test::Folder folder;
  MovieOptions wide;
  wide.width = 16384;
  wide.height = 16;
  MovieWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open(folder.File("wide.webm"), wide, &error));
  EXPECT_NE(error.find("takes a width and height of at most 16383"), std::string::npos) << error;
  EXPECT_NE(access(folder.File("wide.webm").c_str(), F_OK), 0) << "a file was made";
}

// Frames of another size are scaled to the movie's: the quarters of a frame twice as large keep
// their colours.
TEST(MovieFrames, OfAnotherSizeAreScaledToTheMovie) {
  test::Folder folder;
  MovieOptions options;
  options.width = 160;
  options.height = 120;
  const uint32_t quarters[4] = {0xFFD02010, 0xFF10C040, 0xFF2040E0, 0xFFF0F0F0};
  std::vector<uint32_t> large(320 * 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) large[y * 320 + x] = quarters[(y >= 120) * 2 + (x >= 160)];
  MovieWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(folder.File("frames/"), options, &error)) << error;
  writer.AddFrame(large.data(), 320 * 4, 320, 240, PixelLayout::kArgb8888Words, 0);
  ASSERT_TRUE(writer.Finish(&error)) << error;
  Decoded decoded;
  ASSERT_TRUE(Read(folder.File("frames/"), &decoded));
  ASSERT_EQ(decoded.frames.size(), 1u);
  const Picture& got = decoded.frames[0];
  ASSERT_EQ(got.width, 160);
  ASSERT_EQ(got.height, 120);
  for (int q = 0; q < 4; ++q) {
    int x = (q % 2) * 80 + 40, y = (q / 2) * 60 + 30;
    EXPECT_EQ(got.pixels[y * 160 + x] | 0xFF000000u, quarters[q]) << "quarter " << q;
  }
}

// Bottom-up rows (a negative stride), R, G, B, A bytes and buffers filled in place all give the
// frame's pixels exactly; alpha is left out.
TEST(MovieFrames, LayoutsAndStridesGiveThePixelsGiven) {
  test::Folder folder;
  constexpr int kW = 37, kH = 23;
  Picture picture = media_test::Pattern(kW, kH, 5);
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = (picture.pixels[i] & 0xFFFFFF) | static_cast<uint32_t>(i % 256) << 24;
  // The same picture as bottom-up words with a padded stride, and as R, G, B, A bytes.
  constexpr int kPaddedStride = kW * 4 + 12;
  std::vector<uint8_t> bottomUp(static_cast<size_t>(kPaddedStride) * kH);
  std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    std::memcpy(&bottomUp[(kH - 1 - y) * kPaddedStride], &picture.pixels[y * kW], kW * 4);
    for (int x = 0; x < kW; ++x) {
      uint32_t p = picture.pixels[y * kW + x];
      uint8_t* at = &rgba[(y * kW + x) * 4];
      at[0] = p >> 16 & 0xFF, at[1] = p >> 8 & 0xFF, at[2] = p & 0xFF, at[3] = p >> 24;
    }
  }
  MovieWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(folder.File("frames/"), MovieOptions{}, &error)) << error;
  writer.AddFrame(&bottomUp[(kH - 1) * kPaddedStride], -kPaddedStride, kW, kH,
                  PixelLayout::kArgb8888Words, 0);
  writer.AddFrame(rgba.data(), kW * 4, kW, kH, PixelLayout::kRgbaBytes, 40000);
  MovieWriter::Frame* frame = writer.AcquireFrame(kW, kH, PixelLayout::kRgbaBytes);
  ASSERT_NE(frame, nullptr);
  for (int y = 0; y < kH; ++y)
    std::memcpy(static_cast<uint8_t*>(frame->pixels) + y * frame->stride, &rgba[y * kW * 4],
                kW * 4);
  writer.SubmitFrame(frame, 80000);
  // A buffer given back unused is no frame.
  writer.ReturnFrame(writer.AcquireFrame(kW, kH, PixelLayout::kRgbaBytes));
  ASSERT_TRUE(writer.Finish(&error)) << error;
  Decoded decoded;
  ASSERT_TRUE(Read(folder.File("frames/"), &decoded));
  ASSERT_EQ(decoded.frames.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(decoded.frames[k].pixels.size(), picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i)
      ASSERT_EQ(decoded.frames[k].pixels[i], picture.pixels[i] | 0xFF000000u)
          << "frame " << k << " pixel " << i;
    EXPECT_DOUBLE_EQ(decoded.times[k], k * 0.04);
  }
  EXPECT_EQ(writer.AcquireFrame(kW, kH, PixelLayout::kRgbaBytes), nullptr) << "after Finish";
}

// A movie without frames is refused by Finish in every format, with or without sound and with or
// without a size given, and leaves no file (a folder it made is removed). Without a sound track
// the sound given is left out.
TEST(MovieFinish, WithoutFramesOrSound) {
  test::Folder folder;
  std::vector<int16_t> sound = media_test::TestSound(1.5, 0.5);
  std::string error;
  for (const char* name : {"sound.mkv", "sound.webm", "nothing.mp4", "sound.gif", "frames/"}) {
    for (bool sized : {false, true}) {
      MovieWriter writer;
      MovieOptions options;
      if (sized) {
        options.width = 64;
        options.height = 48;
      }
      ASSERT_TRUE(writer.Open(folder.File(name), options, &error)) << error;
      if (std::string(name) != "nothing.mp4") writer.AddSound(sound.data(), sound.size() / 2);
      EXPECT_FALSE(writer.Finish(&error)) << name;
      std::string left = folder.File(name);
      if (left.back() == '/') left.pop_back();
      EXPECT_NE(error.find(left + ": no frame was shown"), std::string::npos) << error;
      struct stat info;
      EXPECT_NE(stat(left.c_str(), &info), 0) << left << " is left, sized " << sized;
    }
  }
  {
    MovieWriter writer;
    MovieOptions silent = ThirtyFps();
    silent.sound = false;
    ASSERT_TRUE(writer.Open(folder.File("silent.webm"), silent, &error)) << error;
    Picture picture = media_test::Pattern(kWidth, kHeight, 0);
    writer.AddFrame(picture.pixels.data(), kWidth * 4, kWidth, kHeight, PixelLayout::kArgb8888Words,
                    0);
    writer.AddSound(sound.data(), sound.size() / 2);
    ASSERT_TRUE(writer.Finish(&error)) << error;
    Decoded decoded;
    ASSERT_TRUE(Read(folder.File("silent.webm"), &decoded));
    EXPECT_EQ(decoded.frames.size(), 1u);
    EXPECT_FALSE(decoded.hasSound);
  }
}

// Sound handed over from another thread in pieces of every size, while the frames go in, arrives
// whole and in order.
TEST(MovieConcurrency, SoundFromAnotherThreadArrivesWholeAndInOrder) {
  test::Folder folder;
  const std::vector<int16_t> sound = media_test::TestSound(3.0, 1.0);
  MovieWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(folder.File("movie.mkv"), ThirtyFps(), &error)) << error;
  std::thread mixer([&] {
    std::mt19937 random(7);
    size_t sent = 0, frames = sound.size() / 2;
    while (sent < frames) {
      size_t piece = std::min<size_t>(frames - sent, random() % 3000 + 1);
      writer.AddSound(sound.data() + 2 * sent, piece);
      sent += piece;
    }
  });
  for (int k = 0; k < 90; ++k) {
    Picture picture = media_test::Pattern(kWidth, kHeight, k);
    writer.AddFrame(picture.pixels.data(), kWidth * 4, kWidth, kHeight, PixelLayout::kArgb8888Words,
                    std::llround(k * 1e6 / 30));
  }
  mixer.join();
  ASSERT_TRUE(writer.Finish(&error)) << error;
  Decoded decoded;
  ASSERT_TRUE(Read(folder.File("movie.mkv"), &decoded));
  EXPECT_EQ(decoded.frames.size(), 90u);
  EXPECT_TRUE(media_test::SoundFromZero(decoded) == sound);
}

}  // namespace
