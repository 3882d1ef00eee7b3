// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
//
// Files written whole or not at all. The bytes go to a new file beside the one named, every write
// is checked, and only when all of them and the flush to the disk succeeded is the new file
// renamed into place: a reader (a CI system, a browser, the test command, a later check) never
// finds half a picture, a sound or a report under the name, and a full disk or a run stopped
// meanwhile leaves the file that was there before, or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace runner {

// One file written whole. The data goes to a hidden file beside `path` (".NAME.PID.new", in the
// folder of the file a link at `path` points to, so that the link stays a link); Finish syncs it
// to the disk and renames it over `path`. A writer that is not finished, or whose writes failed,
// removes its temporary file, so nothing is left under either name. A path that names something
// other than a regular file once links are followed (a terminal, a pipe, /dev/null) is written in
// place: there is no folder entry to replace. A name of one of the process's descriptors
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is written in place to the descriptor's
// file even when that is a regular file, at the descriptor's position, as a redirection writes.
//
// Seek, Tell and Read serve formats that go back to fill in a header (WAV through libsndfile's
// virtual I/O, PNG through an SDL_RWops).
class WholeFile {
 public:
  explicit WholeFile(std::string path);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Makes the temporary file; false when it cannot be made (Error() says why).
  bool Open();
  // Appends at the current position; false from the first failure on.
  bool Write(const void* data, size_t size);
  // Moves the position as lseek does; -1 after a failure.
  int64_t Seek(int64_t offset, int whence);
  int64_t Tell() const { return position_; }
  // The size of what was written so far.
  int64_t Size() const;
  // Reads back what was written; the count read, 0 after a failure.
  size_t Read(void* data, size_t size);
  // Records a failure, the first one kept (the writer's own, or an encoder's): the file is not
  // written.
  void RecordFailure(const std::string& reason);
  bool Failed() const { return !reason_.empty(); }

  // Flushes, syncs and closes the file and renames it into place; false with Error().
  bool Finish(std::string* error);
  // "<path>: <reason>", and once bytes were written, "; the file is not written (the part written
  // was removed[; the one there before is kept])".
  std::string Error() const;
  const std::string& Path() const { return path_; }

 private:
  bool Flush();
  void Abandon();

  std::string path_;       // as the caller named it, for messages
  std::string target_;     // the file replaced: `path_`, or what a link there points to
  std::string temporary_;  // empty when written in place
  int fd_ = -1;
  bool existed_ = false;  // a file was under the name before
  bool finished_ = false;
  bool removed_ = false;   // the temporary file is gone
  bool inStream_ = false;  // a descriptor of the process, written where it stands
  std::string reason_;
  std::string buffer_;  // bytes not yet written at `bufferStart_`
  int64_t bufferStart_ = 0;
  int64_t position_ = 0;
  int64_t end_ = 0;  // the end of the file as written to the descriptor
};

// The descriptor of the process a name stands for (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N), which WholeFile writes in place; -1 for any other name.
int NamedDescriptor(const std::string& path);

// Writes `bytes` to `path` whole; false with "<path>: <reason>; ...".
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* error);
// Copies a file over `to` whole; false with "<from>: <reason>" when it cannot be read, or
// "<to>: <reason>; ..." when it cannot be written.
bool CopyFile(const std::string& from, const std::string& to, std::string* error);

}  // namespace runner
