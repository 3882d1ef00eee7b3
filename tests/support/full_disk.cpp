/*
 * Gives a test a folder with limited space, by a small tmpfs or else by a file size limit put in
 * front of the program's command. The constructor decides which, and mounted_ then steers Fill,
 * Prefix, How and the clean-up. Without a mount, Fill only sets a flag, so Prefix has to be asked
 * for again afterwards to get the limit of 0.
 */
#include "tests/support/full_disk.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/support/capture_helpers.h"

namespace test {
namespace {

constexpr char kFiller[] = ".filler";

}  // namespace

FullDisk::FullDisk(size_t bytes) : bytes_(bytes) {
  std::string pattern = TempPath("disk-XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // folder_ stays empty here, so Ready is false and the destructor has nothing to remove.
  if (mkdtemp(name.data()) == nullptr) return;
  folder_ = name.data();
  std::string options = "size=" + std::to_string(bytes_) + ",mode=0755";
  if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
    mounted_ = true;
  else
    whyNotMounted_ = std::strerror(errno);
}

FullDisk::~FullDisk() {
  if (folder_.empty()) return;
  // A detaching unmount works even while a file on the disk is still open; the rm after it then
  // removes the bare mount point.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  std::system(("rm -rf '" + folder_ + "'").c_str());
}

void FullDisk::Fill() {
  filled_ = true;
  if (!mounted_) return;
  std::FILE* filler = std::fopen(Path(kFiller).c_str(), "wb");
  if (filler == nullptr) return;
  // Without a buffer each fwrite reaches the disk at once, so its count shows when the space is
  // gone; a buffered write could succeed first and fail only at the flush.
  std::setvbuf(filler, nullptr, _IONBF, 0);
  static const char block[4096] = {};
  while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
  }
  // The last pages may take less than a block.
  while (std::fwrite(block, 1, 1, filler) == 1) {
  }
  std::fclose(filler);
}

std::string FullDisk::Prefix() const {
  if (mounted_) return "";
  // ulimit counts blocks of 1024 bytes.
  return "trap '' XFSZ; ulimit -f " + std::to_string(filled_ ? 0 : bytes_ / 1024) + "; ";
}

std::string FullDisk::How() const {
  if (mounted_) return "a tmpfs of " + std::to_string(bytes_) + " bytes";
  // Whole blocks only, to agree with Prefix: 10000 bytes give 9 blocks, reported as 9216.
  return "RLIMIT_FSIZE of " + std::to_string(filled_ ? 0 : bytes_ / 1024 * 1024) +
         " bytes (no tmpfs could be mounted: " + whyNotMounted_ + ")";
}

std::string FullDisk::Listing() const {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder_, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string name = it->path().lexically_relative(folder_).string();
    if (name != kFiller) names.push_back(name);
  }
  // Directory order is unspecified, so sorting is what makes listings comparable.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

}  // namespace test
