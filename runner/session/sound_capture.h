// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The sound capture behind --wav: everything the mixer played, in memory until the WAV file is
// written. On the real clock SDL's disk audio driver writes the mixer's output, block by block at
// the pace of real time, into a pipe whose other end a thread of the runner drains; on the
// stepped clock the pulled frames are appended.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runner {

class SoundCapture {
 public:
  SoundCapture() = default;
  ~SoundCapture();
  SoundCapture(const SoundCapture&) = delete;
  SoundCapture& operator=(const SoundCapture&) = delete;

  // Points the disk driver at a new pipe; called before each opening of the audio device.
  bool Start();
  // Takes in everything written since Start; called once the audio device is closed (SDL has
  // let go of its end of the pipe then).
  void Finish();
  bool Active() const { return writeFd_ >= 0; }
  // Raw 16-bit stereo frames the mixer played so far, whole frames only.
  const std::vector<uint8_t>& Frames() const { return frames_; }
  // Frames the host produced itself (the stepped clock's pulled sound).
  void Append(const uint8_t* frames, size_t count);

 private:
  int writeFd_ = -1;
  int readFd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<uint8_t> pending_;  // filled by the reader thread
  std::vector<uint8_t> frames_;
};

}  // namespace runner
