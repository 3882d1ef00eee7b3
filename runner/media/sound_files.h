// What the runner's channels play: sounds in the six sample formats of the audio channels, read
// from sound files through libsndfile (WAV, FLAC, Ogg Vorbis, Opus, MP3 and the rest it reads),
// either whole into memory or while they play, and the feed the host calls for every channel.
//
// A streamed sound stays in its file. Each playback opens the file for itself and has a thread of
// its own that decodes into a ring of frames; the channel's feed, on SDL's audio thread with the
// device lock held, only copies frames out of the ring, so it never waits for the disk or the
// decoder and never allocates. One thread per playback keeps a slow file or a slow decoder from
// holding up the other channels, and ties the thread's life to the channel's: at most eight run.
#pragma once

#include <SDL.h>
#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct AudioChannel;

namespace runner {

// One of the six sample formats, by the host's code (0 to 5).
struct SampleFormat {
  const char* name;
  uint32_t code;
  SDL_AudioFormat sdl;
  int channels;
  int bytesPerFrame;
};

// The format called `name`, or null.
const SampleFormat* FormatNamed(const char* name);
const SampleFormat& FormatOf(uint32_t code);

// A sound in one of the six sample formats: its frames in memory, or, for a streamed sound, the
// name of the file that each playback reads them from.
struct SoundData {
  uint32_t format = 0;  // the host's sample format code, 0 to 5
  int32_t rate = 0;     // frames per second
  int bytesPerFrame = 0;
  size_t frames = 0;  // for a streamed sound, as the file's header gives it
  std::vector<uint8_t> bytes;
  bool streamed = false;
  std::string path;  // the file of a streamed sound
};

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
// "<path>: <reason>", also when the decoder fails part-way (a damaged file).
bool LoadSoundFile(const std::string& path, const SampleFormat* format, SoundData* sound,
                   std::string* error);
// Checks that the file can be streamed, and that its first frames decode, and describes it in
// `sound` (rate and frames from its header); its frames stay in the file.
bool DescribeStreamedSound(const std::string& path, const SampleFormat* format, SoundData* sound,
                           std::string* error);

// Whether a stream's feed waits for its decoder rather than giving silence (the stepped clock).
void SetFeedsWaitForDecoder(bool wait);

// One playback of a streamed sound: a decoding thread keeps a bounded ring of frames filled from
// the file; the feed takes frames out of it.
class SoundStream {
 public:
  // Opens the sound's file for this playback, fills the ring and starts the decoding thread; null
  // with "<path>: <reason>".
  static std::unique_ptr<SoundStream> Open(const SoundData& sound, bool loop, std::string* error);
  // Stops and joins the decoding thread and closes the file.
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // On the audio thread: copies `frames` frames into `out`. Frames the decoder has not delivered
  // yet are given as silence; fewer frames only at the true end of the file.
  size_t Take(uint8_t* out, size_t frames);

 private:
  SoundStream() = default;
  void Run();
  // Decodes into the free part of the ring; false when there was nothing to do.
  bool Fill();

  SoundReader reader_;
  bool loop_ = false;
  int bytesPerFrame_ = 0;
  uint8_t silence_ = 0;
  size_t capacity_ = 0;  // frames in the ring
  std::vector<uint8_t> ring_;
  uint64_t framesThisPass_ = 0;  // decoded since the start of the file (decoding thread)
  // Frames written into and taken out of the ring since the start; the ring holds the difference.
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> taken_{0};
  std::atomic<bool> finished_{false};  // the decoder has written the last frame
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> wake_{0};  // changed to wake the decoding thread
  std::thread thread_;
};

// The host's feed for every channel the runner plays: the sound's next frames into the staging
// buffer, from the start again when it loops. Fewer frames than wanted end the sound.
int32_t FeedPlayback(SDL_AudioDeviceID device, AudioChannel* channel, void* staging, int32_t frames,
                     void* userData);

// Standard error goes nowhere while this lives: sound libraries that report in many lines of their
// own (no sound card, a file that is not MPEG audio after all) are quiet; the runner says what
// matters in one line.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
  int nothing_ = -1;
};

}  // namespace runner
