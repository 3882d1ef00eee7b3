// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Sound files read through libsndfile (WAV, FLAC, Ogg Vorbis, Opus, MP3 and the rest it reads)
// into one of the six sample formats, whole into memory or a chunk at a time.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/media/sound.h"

namespace runner {

// An open sound file decoding into one of the six formats. Integer samples are taken at 16 bits
// as libsndfile gives them (the top bits of wider ones); floating-point samples (floating-point
// files, Vorbis, Opus, MPEG audio) are multiplied by 32767, rounded and clipped, as libsndfile
// does for 16-bit reads but without wrapping around. 8-bit formats keep the top 8 bits. Two
// channels become mono as their mean; more than two are mixed down to stereo (see MixWeights in
// the source).
class SoundReader {
 public:
  SoundReader() = default;
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  // Opens the file and reads its header; false with "<path>: <libsndfile's reason>".
  bool Open(const std::string& path, std::string* error);
  const SF_INFO& Info() const { return info_; }
  // The format of a sound from this file when the script names none: 8-bit where the file's
  // samples are 8-bit, else 16-bit; mono for one channel, else stereo.
  const SampleFormat& OwnFormat() const;
  void SetFormat(const SampleFormat& format) { format_ = &format; }
  // Decodes up to `frames` frames into `out`; fewer only at the end of the file, or where the
  // file cannot be read on.
  size_t Read(uint8_t* out, size_t frames);
  // Back to the first frame; false when the file cannot seek.
  bool Rewind();
  // Why the last Read gave fewer frames than asked for: null at a clean end of the file, else
  // libsndfile's reason (a decoder that lost its way in damaged data).
  const char* ReadError() const;
  // The frames the file's data chunk says it holds (libsndfile's own count is cut to the bytes
  // present); -1 where the file has no such chunk or its frames are not of a fixed size.
  int64_t DeclaredFrames() const;

 private:
  void Convert(size_t frames, uint8_t* out);

  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  bool floatSamples_ = false;
  const SampleFormat* format_ = nullptr;
  std::vector<int16_t> samples_;  // one chunk, interleaved, at 16 bits
  std::vector<float> floats_;
  // For more than two channels, each channel's share of the left and the right side.
  std::vector<float> leftWeights_;
  std::vector<float> rightWeights_;
};

// Reads the whole file into `sound` in `format` (null: the file's own); false with
// "<path>: <reason>", also when the decoder fails part-way (a damaged file). With `refuseCut`, a
// file holding fewer frames than its header says is refused too ("<path>: cut short: the header
// says N frames, the file holds M"); without, its frames present are the sound.
bool LoadSoundFile(const std::string& path, const SampleFormat* format, SoundData* sound,
                   std::string* error, bool refuseCut = false);
// Checks that the file can be streamed, and that its first frames decode, and describes it in
// `sound` (rate and frames from its header); its frames stay in the file.
bool DescribeStreamedSound(const std::string& path, const SampleFormat* format, SoundData* sound,
                           std::string* error);

}  // namespace runner
