// SDL's "disk" audio driver writing to a temporary file: a real device whose every block can be
// read back once the device is closed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audio_test {

class DiskCapture {
 public:
  enum class Kind { kFile, kPipe };

  // Makes the file and points the driver at it, with no delay between blocks. Call before SDL's
  // audio subsystem starts. A pipe holds nothing: a reader must take the blocks as they come
  // (opening the device waits until the pipe has a reader).
  explicit DiskCapture(Kind kind = Kind::kFile) {
    char name[] = "/tmp/tarnwick-audio-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      close(fd);
      path_ = name;
      if (kind == Kind::kPipe && (unlink(name) != 0 || mkfifo(name, 0600) != 0)) path_.clear();
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
  }
  ~DiskCapture() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  DiskCapture(const DiskCapture&) = delete;
  DiskCapture& operator=(const DiskCapture&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::vector<uint8_t> Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

}  // namespace audio_test
