// Sound files through the real runner: files the tests write with libsndfile in every format it
// reads, loaded whole and streamed, played and recorded, against libsndfile's own decoding of the
// same file; files of more than two channels mixed down; a ten-minute file streamed with steady
// memory; loops, stops and the errors a script sees.
//
// Every sound plays at volume 64 with one source frame to each output frame (rate 48000), where the
// mixer reproduces 16-bit samples exactly and 8-bit ones shifted up by 8 bits: the recording holds
// the sound's frames as they are, after the silence before the sound starts.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <tuple>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/text_files.h"

namespace {

using Generator = std::function<double(size_t frame, int channel)>;

// Writes a sound file with libsndfile from samples between -1 and 1.
bool WriteSoundFile(const std::string& path, int format, int rate, int channels, size_t frames,
                    const Generator& sample, const std::vector<int>& channelMap = {}) {
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return false;
  }
  if (!channelMap.empty())
    sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(channelMap.data()),
               static_cast<int>(channelMap.size() * sizeof(int)));
  constexpr size_t kChunk = 65536;
  std::vector<float> buffer(kChunk * static_cast<size_t>(channels));
  bool ok = true;
  for (size_t first = 0; first < frames && ok; first += kChunk) {
    size_t n = std::min(kChunk, frames - first);
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c)
        buffer[i * channels + c] = static_cast<float>(sample(first + i, c));
    ok = sf_writef_float(file, buffer.data(), static_cast<sf_count_t>(n)) ==
         static_cast<sf_count_t>(n);
  }
  sf_close(file);
  EXPECT_TRUE(ok) << path;
  return ok;
}

// A sine per channel, each at its own pitch and starting off zero.
double Sines(size_t frame, int channel, int rate) {
  double t = static_cast<double>(frame) / rate;
  return 0.4 * std::sin(2 * std::numbers::pi * (300.0 + 150.0 * channel) * t + 0.3 + channel);
}

// A file as libsndfile decodes it, at 16 bits: its own 16-bit reading, but for floating-point PCM
// files, whose 16-bit reading libsndfile leaves unscaled, and with `clipped` for any file, its
// floating-point samples times 32767, clipped to 16 bits.
struct Decoded {
  int rate = 0;
  int channels = 0;
  sf_count_t headerFrames = 0;
  std::vector<int32_t> samples;
  size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

Decoded Decode(const std::string& path, size_t maxFrames = SIZE_MAX, bool clipped = false) {
  Decoded decoded;
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return decoded;
  }
  decoded.rate = info.samplerate;
  decoded.channels = info.channels;
  decoded.headerFrames = info.frames;
  int subtype = info.format & SF_FORMAT_SUBMASK;
  bool floating = clipped || subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
  constexpr size_t kChunk = 4096;
  std::vector<short> shorts(kChunk * info.channels);
  std::vector<float> floats(kChunk * info.channels);
  while (decoded.Frames() < maxFrames) {
    auto wanted = static_cast<sf_count_t>(std::min(kChunk, maxFrames - decoded.Frames()));
    sf_count_t got = floating ? sf_readf_float(file, floats.data(), wanted)
                              : sf_readf_short(file, shorts.data(), wanted);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got * info.channels; ++i)
      decoded.samples.push_back(
          floating ? std::clamp<long>(std::lrintf(floats[i] * 32767.0f), -32768, 32767)
                   : shorts[i]);
  }
  sf_close(file);
  return decoded;
}

// The stereo frames a sound of `format` loaded from the file plays: mono files on both sides, two
// channels averaged (rounded down) for a mono format, 8-bit formats keeping the top 8 bits.
std::vector<int16_t> Played(const Decoded& file, const std::string& format) {
  bool mono = format.find("mono") != std::string::npos;
  bool eight = format[1] == '8';
  std::vector<int16_t> out;
  for (size_t i = 0; i < file.Frames(); ++i) {
    const int32_t* in = &file.samples[i * file.channels];
    int32_t left = in[0];
    int32_t right = file.channels > 1 ? in[1] : in[0];
    if (mono) left = right = (left + right) >> 1;
    if (eight) {
      left = (left >> 8) * 256;
      right = (right >> 8) * 256;
    }
    out.push_back(static_cast<int16_t>(left));
    out.push_back(static_cast<int16_t>(right));
  }
  return out;
}

size_t FirstSounding(const std::vector<int16_t>& stereo) {
  for (size_t i = 0; i + 1 < stereo.size(); i += 2)
    if (stereo[i] != 0 || stereo[i + 1] != 0) return i / 2;
  return SIZE_MAX;
}

// The frame after the last one that sounds.
size_t EndOfSound(const std::vector<int16_t>& stereo) {
  size_t end = stereo.size() / 2;
  while (end > 0 && stereo[2 * end - 2] == 0 && stereo[2 * end - 1] == 0) --end;
  return end;
}

// Whether the recording holds `expected` (stereo frames) from where the sound starts: the
// recording's first sounding frame stands for the expected one's. `frames` frames are compared
// (all of them by default); `compared` receives how many were.
::testing::AssertionResult RecordingHolds(const test::Sound& recording,
                                          const std::vector<int16_t>& expected,
                                          size_t frames = SIZE_MAX, size_t* compared = nullptr) {
  size_t sounding = FirstSounding(recording.samples);
  size_t expectedSounding = FirstSounding(expected);
  if (expectedSounding == SIZE_MAX) return ::testing::AssertionFailure() << "nothing to hear";
  if (sounding == SIZE_MAX) return ::testing::AssertionFailure() << "the recording is silent";
  if (sounding < expectedSounding)
    return ::testing::AssertionFailure() << "the recording sounds before the sound starts";
  size_t start = sounding - expectedSounding;
  size_t count = std::min(frames, expected.size() / 2);
  if (start + count > recording.Frames())
    return ::testing::AssertionFailure()
           << "the recording ends " << start + count - recording.Frames()
           << " frames before the sound";
  size_t wrong = 0;
  size_t firstWrong = 0;
  for (size_t i = 0; i < count * 2; ++i) {
    if (recording.samples[start * 2 + i] != expected[i] && wrong++ == 0) firstWrong = i;
  }
  if (compared != nullptr) *compared = count;
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << wrong << " of " << count * 2 << " samples differ; the first is sample "
         << firstWrong % 2 << " of frame " << firstWrong / 2 << ": "
         << recording.samples[start * 2 + firstWrong] << " instead of " << expected[firstWrong];
}

// Runs the script headless with `options` before it and `arguments` after it.
test::ProgramResult RunScript(const std::string& script, const std::string& arguments,
                              const std::string& options = "") {
  std::string path = test::WriteTempFile("sound.lua", script);
  test::ProgramResult run = test::RunHost("--headless " + options + path + " " + arguments);
  std::remove(path.c_str());
  return run;
}

// Runs the script headless with a recording; the run's output, and the recording in `recording`.
test::ProgramResult RunRecorded(const std::string& script, const std::string& arguments,
                                test::Sound* recording) {
  std::string wav = test::TempPath("recording.wav");
  test::ProgramResult run = RunScript(script, arguments, "--wav " + wav + " ");
  EXPECT_TRUE(test::LoadSound(wav, recording)) << run.output;
  std::remove(wav.c_str());
  return run;
}

// ---- Each format, whole and streamed ------------------------------------------------------------

struct FileCase {
  const char* name;
  int format;  // libsndfile's major format and encoding
  const char* extension;
  int rate;
  int channels;
  const char* options;   // load_sound's options besides `stream`
  const char* loadedAs;  // the sample format the sound has
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) {
  return out << c.name;
}

const FileCase kFileCases[] = {
    {"Wav16Stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", 48000, 2, "", "s16_stereo"},
    {"WavUnsigned8Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "wav", 22050, 1, "", "u8_mono"},
    {"WavFloatStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", 48000, 2, "", "s16_stereo"},
    {"Flac24Stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac", 44100, 2, "", "s16_stereo"},
    {"FlacSigned8Mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, "flac", 32000, 1, "", "s8_mono"},
    {"FlacMonoAsStereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", 16000, 1,
     "format = 's16_stereo'", "s16_stereo"},
    {"VorbisStereo", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", 44100, 2, "", "s16_stereo"},
    {"VorbisStereoAsUnsigned8Mono", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", 48000, 2,
     "format = 'u8_mono'", "u8_mono"},
    {"OpusMono", SF_FORMAT_OGG | SF_FORMAT_OPUS, "opus", 48000, 1, "", "s16_mono"},
    {"Mp3Stereo", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", 44100, 2, "", "s16_stereo"},
    {"Mp3MonoAsSigned8Stereo", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", 24000, 1,
     "format = 's8_stereo'", "s8_stereo"},
};

constexpr char kPlayScript[] =
    "local sound = tarnwick.load_sound(arg[1], OPTIONS)\n"
    "local info = tarnwick.sound_info(sound)\n"
    "print(string.format('info %s %d %d %.6f %s', info.format, info.rate, info.frames, "
    "info.seconds, tostring(info.stream)))\n"
    "tarnwick.open_audio()\n"
    "local channel = tarnwick.play(sound, {rate = 48000})\n"
    "while tarnwick.playing(channel) do tarnwick.sleep(0.01) end\n"
    "print('played')\n";

std::string PlayScript(const std::string& options) {
  std::string script = kPlayScript;
  script.replace(script.find("OPTIONS"), 7, "{" + options + "}");
  return script;
}

class SoundFiles : public ::testing::TestWithParam<std::tuple<FileCase, bool>> {};

// The sound has the file's rate, the frames libsndfile decodes and the expected format, and plays
// exactly those frames, whether loaded whole or streamed.
TEST_P(SoundFiles, PlayWhatLibsndfileDecodes) {
  const auto& [c, stream] = GetParam();
  std::string path = test::TempPath(std::string("sound.") + c.extension);
  size_t frames = static_cast<size_t>(c.rate) / 4;
  int rate = c.rate;
  ASSERT_TRUE(WriteSoundFile(path, c.format, c.rate, c.channels, frames,
                             [rate](size_t i, int ch) { return Sines(i, ch, rate); }));
  Decoded file = Decode(path);
  ASSERT_GT(file.Frames(), 0u);
  std::string options = c.options;
  if (stream) options += std::string(options.empty() ? "" : ", ") + "stream = true";
  test::Sound recording;
  test::ProgramResult run = RunRecorded(PlayScript(options), path, &recording);
  std::remove(path.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  // Streamed sounds give the header's length, whole ones what was decoded; they agree here.
  size_t expectedFrames = stream ? static_cast<size_t>(file.headerFrames) : file.Frames();
  char info[160];
  std::snprintf(info, sizeof info, "info %s %d %zu %.6f %s\n", c.loadedAs, c.rate, expectedFrames,
                static_cast<double>(expectedFrames) / c.rate, stream ? "true" : "false");
  EXPECT_NE(run.output.find(info), std::string::npos) << run.output;
  EXPECT_TRUE(RecordingHolds(recording, Played(file, c.loadedAs)));
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundFiles,
                         ::testing::Combine(::testing::ValuesIn(kFileCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Streamed" : "Whole");
                         });

// A loud Vorbis file decodes to samples beyond full scale, which libsndfile's own 16-bit reading
// wraps around to the other end; the runner clips them.
TEST(SoundFileSamples, DecoderOvershootIsClippedNotWrapped) {
  constexpr int kRate = 48000;
  std::string path = test::TempPath("loud.ogg");
  ASSERT_TRUE(WriteSoundFile(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRate, 2, kRate / 4,
                             [](size_t i, int) { return (i / 50) % 2 == 0 ? 1.0 : -1.0; }));
  Decoded clipped = Decode(path, SIZE_MAX, true);
  Decoded wrapped = Decode(path);
  ASSERT_NE(Played(clipped, "s16_stereo"), Played(wrapped, "s16_stereo"))
      << "the file does not overshoot";
  for (bool stream : {false, true}) {
    test::Sound recording;
    test::ProgramResult run =
        RunRecorded(PlayScript(stream ? "stream = true" : ""), path, &recording);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(RecordingHolds(recording, Played(clipped, "s16_stereo"))) << "stream " << stream;
  }
  std::remove(path.c_str());
}

// The formats libsndfile knows: its major formats or its encodings.
std::vector<int> LibsndfileFormats(int countCommand, int infoCommand) {
  int count = 0;
  sf_command(nullptr, countCommand, &count, sizeof count);
  std::vector<int> formats;
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info = {};
    info.format = i;
    sf_command(nullptr, infoCommand, &info, sizeof info);
    formats.push_back(info.format);
  }
  return formats;
}

// libsndfile reads and writes the five formats the runner promises.
TEST(SoundFileFormats, LibsndfileHasThemAll) {
  std::vector<int> majors = LibsndfileFormats(SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR);
  for (int major : {SF_FORMAT_WAV, SF_FORMAT_FLAC, SF_FORMAT_OGG, SF_FORMAT_MPEG})
    EXPECT_NE(std::find(majors.begin(), majors.end(), major), majors.end()) << std::hex << major;
  std::vector<int> encodings =
      LibsndfileFormats(SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE);
  for (int encoding : {SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III})
    EXPECT_NE(std::find(encodings.begin(), encodings.end(), encoding), encodings.end())
        << std::hex << encoding;
}

// ---- Mixing down --------------------------------------------------------------------------------

// Where a channel sounds: its weights on the left and the right before each side is scaled by the
// sum of its weights.
struct Weights {
  double left;
  double right;
};
constexpr Weights kLeft{1, 0}, kRight{0, 1}, kCentre{0.70710678, 0.70710678}, kLfe{0, 0},
    kBackLeft{0.70710678, 0}, kBackRight{0, 0.70710678};

struct MixCase {
  const char* name;
  int format;
  const char* extension;
  std::vector<Weights> channels;
  std::vector<int> map;  // a channel map written into the file
  double tolerance;
};

std::ostream& operator<<(std::ostream& out, const MixCase& c) {
  return out << c.name;
}

class MixDown : public ::testing::TestWithParam<MixCase> {};

// One channel after the other plays a tone alone; each is heard on the sides its place in the
// file gives it, at its share of the side.
TEST_P(MixDown, PutsEachChannelWhereItBelongs) {
  const MixCase& c = GetParam();
  constexpr int kRate = 48000;
  constexpr size_t kSegment = kRate / 5;
  constexpr double kFrequency = 1000;
  const int channels = static_cast<int>(c.channels.size());
  std::string path = test::TempPath(std::string("mix.") + c.extension);
  ASSERT_TRUE(WriteSoundFile(
      path, c.format, kRate, channels, kSegment * channels,
      [](size_t i, int ch) {
        if (static_cast<int>(i / kSegment) != ch) return 0.0;
        return 0.5 * std::cos(2 * std::numbers::pi * kFrequency * static_cast<double>(i) / kRate);
      },
      c.map));
  test::Sound recording;
  test::ProgramResult run = RunRecorded(PlayScript(""), path, &recording);
  std::remove(path.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(run.output.find("info s16_stereo 48000"), std::string::npos) << run.output;
  size_t start = FirstSounding(recording.samples);
  ASSERT_NE(start, SIZE_MAX) << "the recording is silent";
  double leftSum = 0, rightSum = 0;
  for (const Weights& w : c.channels) {
    leftSum += w.left;
    rightSum += w.right;
  }
  for (int ch = 0; ch < channels; ++ch) {
    size_t from = start + ch * kSegment + kSegment / 4;
    ASSERT_LE(from + kSegment / 2, recording.Frames());
    double left = test::ToneLevel(recording, 0, from, kSegment / 2, kFrequency);
    double right = test::ToneLevel(recording, 1, from, kSegment / 2, kFrequency);
    EXPECT_NEAR(left, 0.5 * c.channels[ch].left / leftSum, c.tolerance) << "channel " << ch;
    EXPECT_NEAR(right, 0.5 * c.channels[ch].right / rightSum, c.tolerance) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MixDown,
    ::testing::Values(
        MixCase{"Wav51",
                SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                "wav",
                {kLeft, kRight, kCentre, kLfe, kBackLeft, kBackRight},
                {},
                0.01},
        MixCase{
            "Flac3", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", {kLeft, kRight, kCentre}, {}, 0.01},
        MixCase{"Quad",
                SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                "wav",
                {kLeft, kRight, kBackLeft, kBackRight},
                {},
                0.01},
        // Ogg files put the centre second.
        MixCase{
            "Vorbis3", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", {kLeft, kCentre, kRight}, {}, 0.03},
        MixCase{"Vorbis51",
                SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                "ogg",
                {kLeft, kCentre, kRight, kBackLeft, kBackRight, kLfe},
                {},
                0.03},
        // A file's own channel map wins over the usual order (four channels are otherwise
        // quadraphonic).
        MixCase{
            "WavexMapped",
            SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
            "wav",
            {kLeft, kRight, kCentre, kLfe},
            {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE},
            0.01}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Errors -------------------------------------------------------------------------------------

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One Ogg page holding one packet: the page's CRC is the Ogg one (polynomial 0x04c11db7, sent
// most significant bit first, over the page with its CRC field zero).
std::string OggPage(const std::string& packet, bool first, uint32_t sequence) {
  auto le32 = [](uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  std::string page = std::string("OggS", 4) + '\0' + static_cast<char>(first ? 2 : 0) +
                     std::string(8, '\0') + le32(0x7A17) + le32(sequence) + le32(0) +
                     static_cast<char>(1) + static_cast<char>(packet.size()) + packet;
  uint32_t crc = 0;
  for (unsigned char byte : page) {
    crc ^= static_cast<uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  page.replace(22, 4, le32(crc));
  return page;
}

// The files of the error cases, each made by the test: the file's name and how to make it
// (nothing: it does not exist).
struct BadFile {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* reason;  // libsndfile's reason, after "<path>: "
};

std::vector<BadFile> BadFiles() {
  auto sines = [](size_t i, int ch) { return Sines(i, ch, 16000); };
  return {
      {"missing.ogg", nullptr, "System error : No such file or directory."},
      // Bytes of no sound format, and a text named as MPEG audio.
      {"noise.ogg",
       [](const std::string& path) {
         std::string bytes;
         unsigned state = 12345;
         for (int i = 0; i < 8192; ++i) {
           state = state * 1103515245u + 12345u;
           bytes += static_cast<char>(state >> 16);
         }
         WriteBytes(path, bytes);
       },
       "Format not recognised."},
      {"notes.mp3",
       [](const std::string& path) {
         WriteBytes(path, "These are notes about a tune, not the tune.\n");
       },
       "Format not recognised."},
      // An Ogg file that holds video, which libsndfile knows but does not decode.
      {"video.ogg",
       [](const std::string& path) {
         WriteBytes(path, OggPage(std::string("\x80theora", 7) + std::string(35, '\1'), true, 0));
       },
       "File contains data in an unimplemented format."},
      // A Vorbis file cut off in its headers.
      {"cut.ogg",
       [sines](const std::string& path) {
         ASSERT_TRUE(
             WriteSoundFile(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 16000, 1, 16000, sines));
         WriteBytes(path, test::ReadFile(path).substr(0, 60));
       },
       "Supported file format but file is malformed."},
      // A FLAC file whose header is whole but whose audio frames are overwritten from the first
      // one on: it opens, and its decoder finds nothing it can follow.
      {"garbled.flac",
       [sines](const std::string& path) {
         ASSERT_TRUE(
             WriteSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1, 16000, sines));
         std::string bytes = test::ReadFile(path);
         size_t frame = bytes.find("\xFF\xF8", 42);
         ASSERT_NE(frame, std::string::npos);
         for (size_t i = frame + 6; i < bytes.size(); ++i)
           bytes[i] = static_cast<char>((i * 7919) >> 3);
         WriteBytes(path, bytes);
       },
       "Error : flac decoder lost sync."},
  };
}

// Each error names the file and libsndfile's reason, whether the sound is loaded whole or
// streamed: a missing file, files of no sound format, a format libsndfile does not decode, a file
// damaged in its header and one damaged in its audio data.
TEST(SoundFileErrors, NameTheFileAndTheReason) {
  std::vector<std::string> paths;
  std::string expected;
  for (const BadFile& bad : BadFiles()) {
    std::string path = test::TempPath(bad.name);
    if (bad.make) bad.make(path);
    ASSERT_FALSE(HasFailure()) << bad.name;
    paths.push_back(path);
    for (int i = 0; i < 2; ++i)
      expected += "tarnwick.load_sound: " + path + ": " + bad.reason + "\n";
  }
  std::string script =
      "for i = 1, #arg do\n"
      "  for _, options in ipairs{{}, {stream = true}} do\n"
      "    local ok, message = pcall(tarnwick.load_sound, arg[i], options)\n"
      "    print(ok and 'loaded' or (tostring(message):gsub('^[^:]*:%d+: ', '')))\n"
      "  end\n"
      "end\n";
  std::string arguments;
  for (const std::string& path : paths) arguments += " " + path;
  test::ProgramResult run = RunScript(script, arguments);
  for (const std::string& path : paths) std::remove(path.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, expected);
}

// An Ogg file whose audio pages are all overwritten, its header pages whole, and a directory:
// loaded whole or streamed, each is refused saying what is wrong with it.
TEST(SoundFileErrors, DamagedAudioAndDirectoriesSaySo) {
  std::string damaged = test::TempPath("damaged.ogg");
  ASSERT_TRUE(WriteSoundFile(damaged, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 16000, 1, 16000,
                             [](size_t i, int ch) { return Sines(i, ch, 16000); }));
  std::string bytes = test::ReadFile(damaged);
  // The header pages carry granule position 0; the audio pages after them are overwritten.
  size_t audio = 0;
  for (size_t page = 0; page + 27 <= bytes.size() && bytes.compare(page, 4, "OggS") == 0;) {
    size_t length = 27 + static_cast<unsigned char>(bytes[page + 26]);
    for (size_t i = 0; i < static_cast<unsigned char>(bytes[page + 26]); ++i)
      length += static_cast<unsigned char>(bytes[page + 27 + i]);
    if (bytes.compare(page + 6, 8, std::string(8, '\0')) != 0) break;
    page += length;
    audio = page;
  }
  ASSERT_GT(audio, 0u);
  ASSERT_LT(audio + 1000, bytes.size());
  for (size_t i = audio; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  WriteBytes(damaged, bytes);
  std::string directory = test::TempPath("sounds.wav");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  std::string script =
      "for i = 1, #arg do\n"
      "  for _, options in ipairs{{}, {stream = true}} do\n"
      "    local ok, message = pcall(tarnwick.load_sound, arg[i], options)\n"
      "    print(ok and 'loaded' or (tostring(message):gsub('^[^:]*:%d+: ', '')))\n"
      "  end\n"
      "end\n";
  test::ProgramResult run = RunScript(script, damaged + " " + directory);
  std::remove(damaged.c_str());
  rmdir(directory.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  std::string isDamaged = "tarnwick.load_sound: " + damaged +
                          ": the file is damaged: none of its audio could be decoded\n";
  std::string isDirectory = "tarnwick.load_sound: " + directory + ": is a directory\n";
  EXPECT_EQ(run.output, isDamaged + isDamaged + isDirectory + isDirectory);
}

// A streamed sound whose file went away before it played: play raises the error; and the options
// are checked by name and type.
TEST(SoundFileErrors, StreamedFileGoneAndWrongOptions) {
  std::string vanishing = test::TempPath("vanishing.flac");
  ASSERT_TRUE(WriteSoundFile(vanishing, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 4800,
                             [](size_t i, int ch) { return Sines(i, ch, 48000); }));
  std::string script =
      "local function try(f, ...)\n"
      "  local ok, message = pcall(f, ...)\n"
      "  print((tostring(message):gsub('^[^:]*:%d+: ', '')))\n"
      "end\n"
      "try(tarnwick.load_sound, arg[1], {stream = 'yes'})\n"
      "try(tarnwick.load_sound, arg[1], {strem = true})\n"
      "local sound = tarnwick.load_sound(arg[1], {stream = true})\n"
      "os.remove(arg[1])\n"
      "tarnwick.open_audio()\n"
      "try(tarnwick.play, sound)\n";
  test::ProgramResult run = RunScript(script, vanishing);
  std::remove(vanishing.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "bad argument #2 to 'tarnwick.load_sound' (option 'stream': boolean expected, got "
            "string)\n"
            "bad argument #2 to 'tarnwick.load_sound' (unknown option 'strem'; known: format, "
            "stream)\n"
            "tarnwick.play: " +
                vanishing + ": System error : No such file or directory.\n");
}

// ---- Empty files --------------------------------------------------------------------------------

// A file of no frames gives a sound of no frames, whole or streamed, looping or not: it plays and
// ends.
TEST(EmptySoundFiles, PlayAndEnd) {
  std::string path = test::TempPath("empty.wav");
  ASSERT_TRUE(WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0,
                             [](size_t, int) { return 0.0; }));
  std::string script =
      "tarnwick.open_audio()\n"
      "for _, options in ipairs{{}, {stream = true}} do\n"
      "  local sound = tarnwick.load_sound(arg[1], options)\n"
      "  local info = tarnwick.sound_info(sound)\n"
      "  print(info.frames, info.seconds, info.stream)\n"
      "  for _, loop in ipairs{false, true} do\n"
      "    local channel = tarnwick.play(sound, {loop = loop})\n"
      "    while tarnwick.playing(channel) do tarnwick.sleep(0.01) end\n"
      "  end\n"
      "end\n"
      "print('played')\n";
  test::ProgramResult run = RunScript(script, path);
  std::remove(path.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "0\t0.0\tfalse\n0\t0.0\ttrue\nplayed\n");
}

// ---- Streaming ----------------------------------------------------------------------------------

// A ten-minute 16-bit mono FLAC file at 8000 frames per second: 9.6 MB of samples once decoded. A
// 440 Hz sine that grows louder through the file, so that no stretch of it repeats.
constexpr int kLongRate = 8000;
constexpr size_t kLongFrames = static_cast<size_t>(kLongRate) * 600;
constexpr size_t kLongBytes = kLongFrames * 2;

double LongSample(size_t frame, int) {
  double t = static_cast<double>(frame) / kLongRate;
  return (0.2 + 0.3 * t / 600) * std::sin(2 * std::numbers::pi * 440 * t + 0.5);
}

std::string WriteLongFile() {
  std::string path = test::TempPath("long.flac");
  EXPECT_TRUE(WriteSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kLongRate, 1, kLongFrames,
                             &LongSample));
  return path;
}

// A line of /proc/<pid>/status as a number ("VmRSS" in kB, "Threads"); 0 when it cannot be read.
size_t ProcessStatus(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// The script's `mark(name)` prints the name and waits until the test creates the file
// "<arg[2]>.<name>", so that the test reads the runner's state at that point of the script.
constexpr char kMarks[] =
    "local function mark(name)\n"
    "  print(name)\n"
    "  local path = arg[2] .. '.' .. name\n"
    "  while true do\n"
    "    local file = io.open(path)\n"
    "    if file then file:close() return end\n"
    "    tarnwick.sleep(0.01)\n"
    "  end\n"
    "end\n";

// Runs the script (kMarks before it) with arg[1] = `file`, and at each mark in `names`, in order,
// reads `field` of the runner's /proc status into `readings`.
void RunMarked(const std::string& body, const std::string& file,
               const std::vector<std::string>& names, const std::string& field,
               std::vector<size_t>* readings, std::string* output) {
  std::string marks = test::TempPath("mark");
  std::string path = test::WriteTempFile("marked.lua", std::string(kMarks) + body);
  // Under the address sanitizer freed blocks stay resident in its quarantine for a while; a small
  // one keeps the resident set to what the runner holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions =
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=4";
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--headless", path, file, marks}, {asanOptions}));
  for (const std::string& name : names) {
    ASSERT_TRUE(host.WaitForLine(name)) << host.Output();
    readings->push_back(ProcessStatus(host.Pid(), field));
    std::ofstream(marks + "." + name) << "";
  }
  int status = host.Wait();
  *output = host.Output();
  std::remove(path.c_str());
  for (const std::string& name : names) std::remove((marks + "." + name).c_str());
  ASSERT_EQ(status, 0) << *output;
}

// Loading the ten-minute file whole adds at least its decoded size to the runner's resident
// memory; streamed, it adds less than a quarter of what the whole load adds, and nothing to speak
// of as the sound goes on.
TEST(StreamConcurrency, TenMinuteFilePlaysInSteadyMemory) {
  std::string file = WriteLongFile();
  std::vector<size_t> kb;
  std::string output;
  RunMarked(
      "tarnwick.open_audio()\n"
      "mark('before')\n"
      "local sound = tarnwick.load_sound(arg[1], {stream = true})\n"
      "local channel = tarnwick.play(sound, {rate = 48000})\n"
      "tarnwick.sleep(1)\n"
      "mark('early')\n"
      "tarnwick.sleep(3)\n"
      "mark('late')\n"
      "print('playing', tarnwick.playing(channel))\n"
      "tarnwick.stop(channel)\n"
      "local whole = tarnwick.load_sound(arg[1])\n"
      "print('whole', tarnwick.sound_info(whole).frames)\n"
      "mark('whole')\n",
      file, {"before", "early", "late", "whole"}, "VmRSS", &kb, &output);
  std::remove(file.c_str());
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(output.find("playing\ttrue\nwhole\t" + std::to_string(kLongFrames) + "\n"),
            std::string::npos)
      << output;
  std::printf("resident: before %zu KiB, streaming %zu KiB then %zu KiB, loaded whole %zu KiB\n",
              kb[0], kb[1], kb[2], kb[3]);
  ASSERT_GT(kb[0], 0u);
  ASSERT_GE(kb[3], kb[2] + kLongBytes / 1024 * 9 / 10) << "the readings miss a whole file";
  // The whole load's growth is the scale: a sanitizer build makes every byte the runner touches
  // cost more resident memory, and a thread much more.
  const size_t whole = kb[3] - kb[2];
  EXPECT_LE(kb[1], kb[0] + whole / 4) << "streaming holds much of the file";
  EXPECT_LE(kb[2], kb[1] + whole / 16) << "the stream grows as it plays";
}

// The recording of the streamed ten-minute file played at its own rate holds the file's frames,
// each for as many output frames as the mixer's hold gives it at 8000 frames per second, from
// where the sound starts for as long as the script let it play.
TEST(StreamConcurrency, TenMinuteFileRecordingHoldsItsFrames) {
  std::string file = WriteLongFile();
  test::Sound recording;
  test::ProgramResult run = RunRecorded(
      "local sound = tarnwick.load_sound(arg[1], {stream = true})\n"
      "local info = tarnwick.sound_info(sound)\n"
      "print(info.format, info.rate, info.frames, info.seconds, info.stream)\n"
      "tarnwick.open_audio()\n"
      "local channel = tarnwick.play(sound)\n"
      "tarnwick.sleep(2)\n"
      "print('playing', tarnwick.playing(channel))\n",
      file, &recording);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("s16_mono\t8000\t4800000\t600.0\ttrue\nplaying\ttrue\n"),
            std::string::npos)
      << run.output;
  // As much of the file as the recording can hold, each frame held as the mixer holds it.
  Decoded start = Decode(file, recording.Frames());
  std::remove(file.c_str());
  std::vector<int16_t> once = Played(start, "s16_mono");
  std::vector<int16_t> expected;
  const double step = static_cast<double>(kLongRate) / 48000.0;
  for (double position = 0; expected.size() < recording.samples.size(); position += step) {
    auto frame = static_cast<size_t>(position);
    expected.insert(expected.end(), once.begin() + 2 * frame, once.begin() + 2 * frame + 2);
  }
  size_t sounding = FirstSounding(recording.samples);
  ASSERT_NE(sounding, SIZE_MAX) << "the recording is silent";
  // The run stops the sound at its end, wherever it is.
  size_t compared = 0;
  EXPECT_TRUE(
      RecordingHolds(recording, expected, EndOfSound(recording.samples) - sounding, &compared));
  // At least one block of the mixer played the sound.
  EXPECT_GE(compared, 2048u);
}

// Each playing stream has a decoding thread of its own; stopping a channel ends its thread before
// stop returns, and closing the audio device ends the rest.
TEST(StreamConcurrency, EachStreamHasAThreadUntilItsChannelGoes) {
  std::string file = WriteLongFile();
  std::vector<size_t> threads;
  std::string output;
  RunMarked(
      "local sound = tarnwick.load_sound(arg[1], {stream = true})\n"
      "-- SDL keeps a thread of its own from the first opening of the device on.\n"
      "tarnwick.open_audio()\n"
      "tarnwick.close_audio()\n"
      "mark('closed')\n"
      "tarnwick.open_audio()\n"
      "mark('opened')\n"
      "local channels = {}\n"
      "for i = 1, 3 do channels[i] = tarnwick.play(sound, {volume = 8}) end\n"
      "mark('three')\n"
      "tarnwick.stop(channels[1])\n"
      "tarnwick.stop(channels[3])\n"
      "mark('one')\n"
      "tarnwick.close_audio()\n"
      "mark('closed again')\n",
      file, {"closed", "opened", "three", "one", "closed again"}, "Threads", &threads, &output);
  std::remove(file.c_str());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(threads[1], 0u);
  EXPECT_EQ(threads[2], threads[1] + 3) << output;
  EXPECT_EQ(threads[3], threads[1] + 1) << output;
  EXPECT_EQ(threads[4], threads[0]) << output;
}

// A short file streamed with loop = true plays again from its first frame with no gap, until the
// script stops it; then the recording is silent.
TEST(StreamConcurrency, LoopStartsAgainWithoutAGap) {
  constexpr int kRate = 48000;
  constexpr size_t kFrames = 14000;
  std::string file = test::TempPath("loop.flac");
  ASSERT_TRUE(WriteSoundFile(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 2, kFrames,
                             [](size_t i, int ch) { return Sines(i, ch, kRate); }));
  Decoded once = Decode(file);
  ASSERT_EQ(once.Frames(), kFrames);
  test::Sound recording;
  test::ProgramResult run = RunRecorded(
      "local sound = tarnwick.load_sound(arg[1], {stream = true})\n"
      "tarnwick.open_audio()\n"
      "local channel = tarnwick.play(sound, {loop = true})\n"
      "tarnwick.sleep(1.5)\n"
      "print('playing', tarnwick.playing(channel))\n"
      "tarnwick.stop(channel)\n"
      "print('stopped', tarnwick.playing(channel))\n"
      "tarnwick.sleep(0.3)\n",
      file, &recording);
  std::remove(file.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("playing\ttrue\nstopped\tfalse\n"), std::string::npos) << run.output;
  std::vector<int16_t> one = Played(once, "s16_stereo");
  // The sound repeated for as long as the recording lasts; it stopped after its last sounding
  // frame, which may fall anywhere in a pass.
  std::vector<int16_t> repeated;
  while (repeated.size() < recording.samples.size())
    repeated.insert(repeated.end(), one.begin(), one.end());
  size_t sounding = FirstSounding(recording.samples);
  ASSERT_NE(sounding, SIZE_MAX) << "the recording is silent";
  size_t compared = 0;
  EXPECT_TRUE(
      RecordingHolds(recording, repeated, EndOfSound(recording.samples) - sounding, &compared));
  EXPECT_GT(compared, 2 * kFrames) << "the sound did not loop twice";
}

// Two playbacks of one streamed sound each read the file on their own: a second one starting
// later, unheard, takes nothing from the first, which plays the whole file.
TEST(StreamConcurrency, PlaybacksOfOneSoundReadOnTheirOwn) {
  constexpr int kRate = 48000;
  std::string file = test::TempPath("twice.flac");
  ASSERT_TRUE(WriteSoundFile(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 2, kRate * 2,
                             [](size_t i, int ch) { return Sines(i, ch, kRate); }));
  Decoded decoded = Decode(file);
  test::Sound recording;
  test::ProgramResult run = RunRecorded(
      "local sound = tarnwick.load_sound(arg[1], {stream = true})\n"
      "tarnwick.open_audio()\n"
      "local heard = tarnwick.play(sound)\n"
      "tarnwick.sleep(0.5)\n"
      "local unheard = tarnwick.play(sound, {volume = 0})\n"
      "while tarnwick.playing(heard) do tarnwick.sleep(0.01) end\n"
      "print('second playing', tarnwick.playing(unheard))\n",
      file, &recording);
  std::remove(file.c_str());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(RecordingHolds(recording, Played(decoded, "s16_stereo")));
}

// Streams stopped early, freed when their channel is given back, cut by close_audio and left
// playing at the end of the run: every decoding thread is joined and nothing leaks (the address
// sanitizer's leak check runs at exit in the asan build). Eight play at once; a ninth finds no
// channel and its file is closed again.
TEST(StreamConcurrency, StopsCloseAndTheEndOfTheRunLeaveNothing) {
  constexpr int kRate = 44100;
  std::string file = test::TempPath("stops.ogg");
  ASSERT_TRUE(WriteSoundFile(file, SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRate, 2, kRate * 20,
                             [](size_t i, int ch) { return Sines(i, ch, kRate); }));
  std::string shortFile = test::TempPath("short.wav");
  ASSERT_TRUE(WriteSoundFile(shortFile, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, 2000,
                             [](size_t i, int ch) { return Sines(i, ch, kRate); }));
  std::string script =
      "local sound = tarnwick.load_sound(arg[1], {stream = true})\n"
      "local short = tarnwick.load_sound(arg[2], {stream = true})\n"
      "tarnwick.open_audio()\n"
      "local channels = {}\n"
      "for i = 1, 8 do channels[i] = tarnwick.play(sound, {volume = 8, loop = i % 2 == 0}) end\n"
      "print((select(2, pcall(tarnwick.play, sound)):gsub('^[^:]*:%d+: ', '')))\n"
      "tarnwick.sleep(0.2)\n"
      "for i = 1, 4 do tarnwick.stop(channels[i]) end\n"
      "-- A short stream that ends gives its channel back to a later play.\n"
      "local ending = tarnwick.play(short)\n"
      "while tarnwick.playing(ending) do tarnwick.sleep(0.01) end\n"
      "tarnwick.sleep(0.3)\n"
      "for i = 1, 4 do channels[i] = tarnwick.play(sound, {volume = 8}) end\n"
      "tarnwick.close_audio()\n"
      "tarnwick.open_audio()\n"
      "for i = 1, 3 do tarnwick.play(sound, {volume = 8, loop = true}) end\n"
      "sound = nil\n"
      "collectgarbage()\n"
      "tarnwick.sleep(0.2)\n"
      "print('left playing')\n";
  test::ProgramResult run = RunScript(script, file + " " + shortFile);
  std::remove(file.c_str());
  std::remove(shortFile.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "tarnwick.play: no free channel (eight sounds play at most)\nleft playing\n");
}

}  // namespace
