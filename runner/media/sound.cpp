// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/sound.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "runner/sys/whole_file.h"

namespace runner {
namespace {

constexpr SampleFormat kFormats[] = {
    {"u8_mono", 0, AUDIO_U8, 1, 1},      {"u8_stereo", 1, AUDIO_U8, 2, 2},
    {"s8_mono", 2, AUDIO_S8, 1, 1},      {"s8_stereo", 3, AUDIO_S8, 2, 2},
    {"s16_mono", 4, AUDIO_S16SYS, 1, 2}, {"s16_stereo", 5, AUDIO_S16SYS, 2, 4},
};

WholeFile* FileOf(void* data) {
  return static_cast<WholeFile*>(data);
}

// libsndfile writes the WAV through these: into a WholeFile, which puts it in place only when
// every write went through, so that a full disk never leaves a shorter well-formed recording.
SF_VIRTUAL_IO WholeFileIo() {
  SF_VIRTUAL_IO io = {};
  io.get_filelen = [](void* data) -> sf_count_t { return FileOf(data)->Size(); };
  io.seek = [](sf_count_t offset, int whence, void* data) -> sf_count_t {
    return FileOf(data)->Seek(offset, whence);
  };
  io.read = [](void* to, sf_count_t count, void* data) -> sf_count_t {
    return static_cast<sf_count_t>(FileOf(data)->Read(to, static_cast<size_t>(count)));
  };
  io.write = [](const void* from, sf_count_t count, void* data) -> sf_count_t {
    return FileOf(data)->Write(from, static_cast<size_t>(count)) ? count : 0;
  };
  io.tell = [](void* data) -> sf_count_t { return FileOf(data)->Tell(); };
  return io;
}

}  // namespace

const SampleFormat* FormatNamed(const char* name) {
  for (const SampleFormat& format : kFormats)
    if (std::strcmp(format.name, name) == 0) return &format;
  return nullptr;
}

const SampleFormat& FormatOf(uint32_t code) {
  return kFormats[code];
}

bool WriteWav(const std::vector<uint8_t>& frames, const std::string& path, std::string* error) {
  SF_INFO info = {};
  info.samplerate = kMixRate;
  info.channels = kMixChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  WholeFile out(path);
  if (!out.Open()) {
    *error = out.Error();
    return false;
  }
  SF_VIRTUAL_IO io = WholeFileIo();
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &out);
  if (file == nullptr) {
    out.RecordFailure(sf_strerror(nullptr));
    return out.Finish(error);
  }
  // The frames go in pieces, so that no copy of a long recording is made at once.
  constexpr size_t kPieceSamples = 1 << 15;
  std::vector<int16_t> samples;
  const size_t total = frames.size() / sizeof(int16_t) / kMixChannels * kMixChannels;
  for (size_t at = 0; at < total && !out.Failed(); at += kPieceSamples) {
    size_t count = std::min(kPieceSamples, total - at);
    samples.resize(count);
    std::memcpy(samples.data(), frames.data() + at * sizeof(int16_t), count * sizeof(int16_t));
    sf_count_t wanted = static_cast<sf_count_t>(count / kMixChannels);
    if (sf_writef_short(file, samples.data(), wanted) != wanted && !out.Failed())
      out.RecordFailure(sf_strerror(file));
  }
  if (sf_close(file) != 0 && !out.Failed()) out.RecordFailure("cannot finish the file");
  return out.Finish(error);
}

}  // namespace runner
