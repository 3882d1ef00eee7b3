#include "runner/session/recording.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace runner {
namespace {

constexpr int kRecordedChannels = 2;
constexpr int kRecordedRate = 48000;
constexpr int kFrameBytes = 4;
// A roomy pipe lets the audio thread write a few blocks ahead of the reader.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

Recording::~Recording() {
  Finish();
}

bool Recording::Start() {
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

void Recording::Finish() {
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

// The mixer writes signed 16-bit stereo frames at 48000 frames per second in the machine's byte
// order; libsndfile writes them as a 16-bit PCM WAV file.
bool WriteWav(const std::vector<uint8_t>& frames, const std::string& path, std::string* error) {
  SF_INFO info = {};
  info.samplerate = kRecordedRate;
  info.channels = kRecordedChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = path + ": " + sf_strerror(nullptr);
    return false;
  }
  std::vector<int16_t> samples(frames.size() / sizeof(int16_t));
  if (!samples.empty())
    std::memcpy(samples.data(), frames.data(), samples.size() * sizeof(int16_t));
  sf_count_t count = static_cast<sf_count_t>(samples.size() / kRecordedChannels);
  bool ok = sf_writef_short(file, samples.data(), count) == count;
  if (!ok) *error = path + ": " + sf_strerror(file);
  if (sf_close(file) != 0 && ok) {
    *error = path + ": cannot finish the file";
    ok = false;
  }
  return ok;
}

}  // namespace runner
