// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/sound_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/media/sound.h"

namespace runner {
namespace {

constexpr int kFrameBytes = kMixFrameBytes;
// A roomy pipe lets the audio thread write a few blocks ahead of the reader.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

SoundCapture::~SoundCapture() {
  Finish();
}

bool SoundCapture::Start() {
  Finish();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  readFd_ = fds[0];
  writeFd_ = fds[1];
  char path[32];
  std::snprintf(path, sizeof path, "/dev/fd/%d", writeFd_);
  setenv("SDL_DISKAUDIOFILE", path, 1);
  reader_ = std::thread([this] {
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = read(readFd_, buffer, sizeof buffer)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.insert(pending_.end(), buffer, buffer + n);
    }
  });
  return true;
}

void SoundCapture::Finish() {
  if (writeFd_ < 0) return;
  // The disk driver wrote through its own descriptor, closed with the device; closing this last
  // writer ends the reader at the end of the data.
  close(writeFd_);
  writeFd_ = -1;
  reader_.join();
  close(readFd_);
  readFd_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  // Whole frames only: a device closed in the middle of a write leaves no half frame behind.
  pending_.resize(pending_.size() / kFrameBytes * kFrameBytes);
  frames_.insert(frames_.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

void SoundCapture::Append(const uint8_t* frames, size_t count) {
  frames_.insert(frames_.end(), frames, frames + count * kFrameBytes);
}

}  // namespace runner
