// The recording behind --wav: SDL's disk audio driver writes the mixer's output, block by block
// at the pace of real time, into a pipe whose other end a thread of the runner drains into
// memory. No file is made until the WAV file itself.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runner {

class Recording {
 public:
  Recording() = default;
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Points the disk driver at a new pipe; called before each opening of the audio device.
  bool Start();
  // Takes in everything written since Start; called once the audio device is closed (SDL has
  // let go of its end of the pipe then).
  void Finish();
  bool Active() const { return writeFd_ >= 0; }
  // Raw 16-bit stereo frames the mixer played in all the recordings so far, whole frames only.
  const std::vector<uint8_t>& Frames() const { return frames_; }
  // Where frames the host produced itself go (the stepped clock's pulled sound).
  std::vector<uint8_t>* PulledFrames() { return &frames_; }

 private:
  int writeFd_ = -1;
  int readFd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<uint8_t> pending_;  // filled by the reader thread
  std::vector<uint8_t> frames_;
};

// Writes 16-bit stereo frames at 48000 frames per second as a WAV file; false with a message.
bool WriteWav(const std::vector<uint8_t>& frames, const std::string& path, std::string* error);

}  // namespace runner
