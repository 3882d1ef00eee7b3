// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/sound.h"

#include <sndfile.h>

#include <cstring>

namespace runner {
namespace {

constexpr SampleFormat kFormats[] = {
    {"u8_mono", 0, AUDIO_U8, 1, 1},      {"u8_stereo", 1, AUDIO_U8, 2, 2},
    {"s8_mono", 2, AUDIO_S8, 1, 1},      {"s8_stereo", 3, AUDIO_S8, 2, 2},
    {"s16_mono", 4, AUDIO_S16SYS, 1, 2}, {"s16_stereo", 5, AUDIO_S16SYS, 2, 4},
};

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
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  std::vector<int16_t> samples(frames.size() / sizeof(int16_t));
  if (!samples.empty())
    std::memcpy(samples.data(), frames.data(), samples.size() * sizeof(int16_t));
  sf_count_t count = static_cast<sf_count_t>(samples.size() / kMixChannels);
  bool ok = sf_writef_short(file, samples.data(), count) == count;
  if (!ok) *error = path + ": " + sf_strerror(file);
  if (sf_close(file) != 0 && ok) {
    *error = path + ": cannot finish the file";
    ok = false;
  }
  return ok;
}

}  // namespace runner
