// A small disk of a test's own, to see what the program leaves when a disk fills: a tmpfs of a
// given size mounted on a temporary folder (the tests run as root, here and in CI), or, where a
// mount is not permitted, a plain folder and a limit on the size of every file the program
// writes (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write past it fails with EFBIG as a write
// to a full disk fails with ENOSPC).
#pragma once

#include <cstddef>
#include <string>

namespace test {

class FullDisk {
 public:
  explicit FullDisk(size_t bytes);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool Ready() const { return !folder_.empty(); }
  bool Mounted() const { return mounted_; }
  const std::string& Folder() const { return folder_; }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Takes what space is left, so that the next write of a byte fails (the limit becomes 0).
  void Fill();
  // What the program is run with, in front of its command line: nothing on the tmpfs, the limit
  // and the ignored signal otherwise.
  std::string Prefix() const;
  // "a tmpfs of 8192 bytes" or "RLIMIT_FSIZE of 8192 bytes (no tmpfs could be mounted: ...)".
  std::string How() const;
  // The paths of the files and folders on the disk (hidden ones too) but the filler, sorted, from
  // the disk's folder, one space between them.
  std::string Listing() const;

 private:
  std::string folder_;
  size_t bytes_;
  bool mounted_ = false;
  bool filled_ = false;
  std::string whyNotMounted_;
};

}  // namespace test
