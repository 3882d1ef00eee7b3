// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
#include "runner/sys/whole_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runner/sys/files.h"

namespace runner {
namespace {

// Bytes gathered before they go to the descriptor: PNG and WAV writers hand over small pieces.
constexpr size_t kBufferBytes = 1 << 16;
// The longest part of a file's name kept in its temporary file's name (NAME_MAX is 255).
constexpr size_t kNameKept = 200;

std::string Reason(int error) {
  return std::strerror(error);
}

// The file a path names once the links at its end are followed, whether that file exists yet or
// not: writing through a link writes the file it points to, as opening it for writing would.
std::string LinkedFile(const std::string& path) {
  std::string file = path;
  struct stat info;
  for (int depth = 0; depth < 40 && lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
       ++depth) {
    char to[PATH_MAX];
    ssize_t n = readlink(file.c_str(), to, sizeof to - 1);
    if (n <= 0) break;
    to[n] = '\0';
    file = to[0] == '/' ? std::string(to) : JoinPath(SplitPath(file).folder, to);
  }
  return file;
}

}  // namespace

int NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t length = std::strlen(folder);
    if (path.compare(0, length, folder) != 0 || path.size() == length || path.size() > length + 9)
      continue;
    if (!std::all_of(path.begin() + static_cast<std::ptrdiff_t>(length), path.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    return std::stoi(path.substr(length));
  }
  return -1;
}

WholeFile::WholeFile(std::string path) : path_(std::move(path)), target_(path_) {}

WholeFile::~WholeFile() {
  if (!finished_) Abandon();
}

bool WholeFile::Open() {
  if (path_.empty()) {
    RecordFailure("the file name is empty");
    return false;
  }
  // A descriptor's file, whatever it is, is written on where the descriptor stands, as a shell
  // redirection writes: a file the program's streams go to keeps their lines before these bytes.
  int descriptor = NamedDescriptor(path_);
  if (descriptor >= 0) {
    inStream_ = true;
    fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) RecordFailure(Reason(errno));
    return fd_ >= 0;
  }
  // Links are followed by stat itself: a link to a pipe (a process's descriptor in /proc) names
  // no file that readlink could find.
  struct stat info;
  if (stat(path_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      RecordFailure("it is a folder");
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      fd_ = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd_ < 0) RecordFailure(Reason(errno));
      return fd_ >= 0;
    }
  }
  target_ = LinkedFile(path_);
  existed_ = stat(target_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  PathParts parts = SplitPath(target_);
  // Built by appending, so that GCC 12 at -O3 sees no overlapping copy (it warns falsely on the
  // chain of + of the same line).
  std::string hidden = ".";
  hidden += parts.name.substr(0, kNameKept);
  hidden += '.';
  hidden += std::to_string(getpid());
  hidden += ".new";
  temporary_ = JoinPath(parts.folder, hidden);
  for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
    fd_ = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A file of this name is what a process of this number left when it was killed.
    if (fd_ < 0 && errno == EEXIST && attempt == 0) unlink(temporary_.c_str());
  }
  if (fd_ < 0) {
    int error = errno;
    temporary_.clear();
    RecordFailure(Reason(error));
    return false;
  }
  // A file replaced keeps its permissions.
  if (existed_) fchmod(fd_, info.st_mode & 07777);
  return true;
}

bool WholeFile::Write(const void* data, size_t size) {
  if (Failed() || fd_ < 0) return false;
  if (position_ != bufferStart_ + static_cast<int64_t>(buffer_.size())) {
    if (!Flush()) return false;
    bufferStart_ = position_;
  }
  buffer_.append(static_cast<const char*>(data), size);
  position_ += static_cast<int64_t>(size);
  return buffer_.size() < kBufferBytes || Flush();
}

int64_t WholeFile::Seek(int64_t offset, int whence) {
  if (Failed() || fd_ < 0) return -1;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : Size();
  int64_t wanted = base + offset;
  if (wanted < 0 || (temporary_.empty() && wanted != position_)) return -1;
  position_ = wanted;
  return position_;
}

int64_t WholeFile::Size() const {
  return std::max(end_, bufferStart_ + static_cast<int64_t>(buffer_.size()));
}

size_t WholeFile::Read(void* data, size_t size) {
  if (Failed() || fd_ < 0 || temporary_.empty() || !Flush()) return 0;
  ssize_t n;
  do {
    n = pread(fd_, data, size, position_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  position_ += n;
  return static_cast<size_t>(n);
}

bool WholeFile::Flush() {
  if (Failed()) return false;
  // The program's own buffered lines go first to a stream it shares.
  if (inStream_ && !buffer_.empty()) std::fflush(nullptr);
  size_t done = 0;
  while (done < buffer_.size()) {
    const char* from = buffer_.data() + done;
    size_t left = buffer_.size() - done;
    ssize_t n = temporary_.empty()
                    ? write(fd_, from, left)
                    : pwrite(fd_, from, left, bufferStart_ + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      RecordFailure(n < 0 ? Reason(errno) : "the disk took no more bytes");
      return false;
    }
    done += static_cast<size_t>(n);
  }
  end_ = std::max(end_, bufferStart_ + static_cast<int64_t>(buffer_.size()));
  bufferStart_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
  return true;
}

bool WholeFile::Finish(std::string* error) {
  bool ok = fd_ >= 0 && Flush();
  // The data reaches the disk before the name does, so that a machine that goes down right after
  // finds the old file or the whole new one under the name, never an empty one.
  if (ok && !temporary_.empty() && fsync(fd_) != 0) RecordFailure(Reason(errno));
  if (fd_ >= 0) {
    if (close(fd_) != 0 && !Failed()) RecordFailure(Reason(errno));
    fd_ = -1;
  }
  if (!Failed() && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
    RecordFailure("cannot be put in place: " + Reason(errno));
  if (Failed()) {
    Abandon();
    *error = Error();
    return false;
  }
  finished_ = true;
  return true;
}

std::string WholeFile::Error() const {
  std::string message = path_ + ": " + reason_;
  if (temporary_.empty()) return message;
  return message + "; the file is not written (the part written was removed" +
         (existed_ ? "; the one there before is kept)" : ")");
}

void WholeFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty() && !removed_) unlink(temporary_.c_str());
  removed_ = true;
}

void WholeFile::RecordFailure(const std::string& reason) {
  if (reason_.empty()) reason_ = reason;
}

bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
  WholeFile file(path);
  if (!file.Open()) {
    *error = file.Error();
    return false;
  }
  file.Write(bytes.data(), bytes.size());
  return file.Finish(error);
}

bool CopyFile(const std::string& from, const std::string& to, std::string* error) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    *error = from + ": " + Reason(errno);
    return false;
  }
  WholeFile file(to);
  bool ok = file.Open();
  char chunk[kBufferBytes];
  while (ok) {
    ssize_t n = read(source, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = from + ": " + Reason(errno);
      close(source);
      return false;
    }
    if (n == 0) break;
    ok = file.Write(chunk, static_cast<size_t>(n));
  }
  close(source);
  if (!ok) {
    *error = file.Error();
    return false;
  }
  return file.Finish(error);
}

}  // namespace runner
