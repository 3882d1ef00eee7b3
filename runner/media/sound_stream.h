// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Streamed sounds: a sound that stays in its file. Each playback opens the file for itself and has
// a thread of its own that decodes into a ring of frames; the channel's feed, on SDL's audio
// thread with the device lock held, only copies frames out of the ring, so it never waits for the
// disk or the decoder and never allocates. One thread per playback keeps a slow file or a slow
// decoder from holding up the other channels, and ties the thread's life to the channel's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runner/media/sound_reader.h"

namespace runner {

// One playback of a streamed sound: a decoding thread keeps a bounded ring of frames filled from
// the file; the feed takes frames out of it.
class SoundStream {
 public:
  // Opens the sound's file for this playback, fills the ring and starts the decoding thread; null
  // with "<path>: <reason>". With `waitForDecoder` (the stepped clock) the feed waits for the
  // decoder rather than give silence, so that the stream sounds the same in every run.
  static std::unique_ptr<SoundStream> Open(const SoundData& sound, bool loop, bool waitForDecoder,
                                           std::string* error);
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
  bool waitForDecoder_ = false;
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

}  // namespace runner
