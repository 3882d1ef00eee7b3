// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
#include "runner/sys/file_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runner/sys/files.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

// The path without the slashes that end it ("d/" is the folder d).
std::string WithoutEndingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The loop stops at one character, so "/" stays "/" and an empty path stays empty.
  return path;
}

// The absolute path with every link of its part that is there resolved; the path as given when
// it cannot be resolved.
fs::path Canonical(const std::string& path) {
  // The error_code overloads keep the file system from throwing here: a path that cannot be
  // resolved still gets a name to compare by.
  std::error_code error;
  fs::path absolute = fs::absolute(WithoutEndingSlashes(path), error);
  if (error) return path;
  // weakly_canonical resolves the links of the leading part that exists and appends the rest
  // normalised, so two spellings of a file not yet made come out equal.
  fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

// The nearest path at or above the path that is there, as written ("." or "/" at the top).
std::string NearestThere(const std::string& path) {
  // With nothing but "a" there, "a/b/c" climbs through "a/b" to "a". Each step drops the last
  // part, so the climb ends at "." or "/" at the latest.
  std::string at = WithoutEndingSlashes(path);
  while (!Exists(at) && at != "." && at != "/") at = SplitPath(at).folder;
  return at;
}

// Why a folder (there, or to be made with those above it) cannot take the files of an output.
std::string WhyNoFolder(const std::string& folder, bool make) {
  if (IsDirectory(folder)) {
    if (access(folder.c_str(), W_OK) != 0) return "the folder " + folder + " cannot be written";
    return "";
  }
  if (Exists(folder)) return folder + " is not a folder";
  if (!make) return "the folder " + folder + " does not exist";
  // MakeFolders would start making folders below this one, so its permissions decide: for
  // "out/x/y" with only "out" there, "out" is tested.
  std::string there = NearestThere(folder);
  if (!IsDirectory(there)) return there + " is not a folder";
  if (access(there.c_str(), W_OK) != 0) return "the folder " + there + " cannot be written";
  return "";
}

std::string Named(const std::string& what, const std::string& path) {
  return what + " " + path;
}

}  // namespace

// A recursive test that leans towards no: a folder that cannot be read, or a single entry that
// does not fit, makes the answer false, and Check() then leaves the folder alone.
bool FolderIsTheRunners(const std::string& folder, const std::string& marker,
                        const std::string& entriesMarker) {
  std::error_code error;
  if (!marker.empty() && fs::exists(fs::path(folder) / marker, error)) return true;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  // An empty folder passes before entriesMarker is looked at, so an empty subfolder met in the
  // recursion below passes as well.
  if (it == fs::directory_iterator()) return true;
  if (entriesMarker.empty()) return false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // is_directory follows links, so links are refused separately. That also keeps the recursion
    // inside the folder and free of cycles.
    if (error || !it->is_directory(error) || it->is_symlink(error)) return false;
    std::string entry = it->path().string();
    // With the entries' marker "m", a folder holding a/m and b/c/m passes: a at once, b through
    // the recursion over its entry c. A plain file beside them makes it fail. The recursion gets
    // an empty marker, because the outer marker counts at the top level only.
    if (!fs::exists(it->path() / entriesMarker, error) &&
        !FolderIsTheRunners(entry, "", entriesMarker))
      return false;
  }
  // A failed increment turns the iterator into the end iterator, so the loop also ends when
  // reading breaks off. The error tells that from a complete pass.
  return !error;
}

// Both views of the path are taken at once: the resolved text, which works for paths not there
// yet, and the device and inode, which stat finds through links.
FilePlan::Place::Place(const std::string& path) : real(Canonical(path).generic_string()) {
  struct stat info;
  there = stat(WithoutEndingSlashes(path).c_str(), &info) == 0;
  if (there) {
    device = info.st_dev;
    inode = info.st_ino;
  }
}

bool FilePlan::Place::Is(const Place& other) const {
  // Device and inode see that two hard links are one file though their paths differ. When either
  // side is missing, only the resolved paths can be compared.
  if (there && other.there) return device == other.device && inode == other.inode;
  return real == other.real;
}

std::string FilePlan::Place::FirstPartBelow(const Place& outer) const {
  const std::string& top = outer.real;
  size_t length = top == "/" ? 0 : top.size();
  // The slash test keeps "/w/output" from counting as inside "/w/out", which it merely starts
  // with.
  if (real.size() <= length + 1 || real.compare(0, length, top) != 0 || real[length] != '/')
    return "";
  size_t end = real.find('/', length + 1);
  // For "/w/out/a/b.png" below "/w/out", length is 6 and the next slash is at 8, so one character
  // from 7 is taken: "a".
  return real.substr(length + 1, end == std::string::npos ? std::string::npos : end - length - 1);
}

bool FilePlan::Place::Inside(const Place& outer) const {
  return !FirstPartBelow(outer).empty();
}

// The place is resolved here, at declaration. The clash checks compare these stored places, while
// the writability checks ask the file system again when Check() runs.
void FilePlan::Add(Kind kind, const std::string& what, const std::string& path,
                   const OutputFileRules& file, const OutputFolderRules& folder) {
  entries_.push_back({kind, what, path, file, folder, Place(path)});
}

// An option that was not given can be passed on as it is: its empty path adds no entry. The other
// declaring methods do the same.
void FilePlan::Input(const std::string& what, const std::string& path) {
  if (!path.empty()) Add(Kind::kInputFile, what, path, {}, {});
}

void FilePlan::InputFolder(const std::string& what, const std::string& path) {
  if (!path.empty()) Add(Kind::kInputFolder, what, path, {}, {});
}

void FilePlan::SearchedFolder(const std::string& what, const std::string& path) {
  if (!path.empty()) Add(Kind::kSearched, what, path, {}, {});
}

void FilePlan::OutputFile(const std::string& what, const std::string& path,
                          const OutputFileRules& rules) {
  if (!path.empty()) Add(Kind::kOutputFile, what, path, rules, {});
}

int FilePlan::OutputFolder(const std::string& what, const std::string& path,
                           const OutputFolderRules& rules) {
  // -1 is also the value of partOf for "none", so the result can be handed on without a test.
  if (path.empty()) return -1;
  Add(Kind::kOutputFolder, what, path, {}, rules);
  // Entries are only appended, so this index stays valid for the life of the plan.
  return static_cast<int>(entries_.size() - 1);
}

// Compares one output with the inputs in three ways: the same place, an input inside an output
// folder, and an output inside an input folder. A searched folder is subject to the first two, so
// outputs may lie in it.
std::string FilePlan::WhyClashesWithInputs(const Entry& output) const {
  bool updates = output.file.updatesInput;
  for (const Entry& input : entries_) {
    if (input.kind == Kind::kOutputFile || input.kind == Kind::kOutputFolder) continue;
    // A golden written anew is the input of its name, in the goldens' folder.
    if (updates && (input.kind == Kind::kInputFolder || input.what == output.what)) continue;
    if (output.place.Is(input.place))
      return Named(output.what, output.path) + " is also " + Named(input.what, input.path) +
             ": an output is never written over an input of the same run";
    if (output.kind == Kind::kOutputFolder && input.place.Inside(output.place))
      return Named(output.what, output.path) + " holds " + Named(input.what, input.path) +
             ": an output folder never holds an input of the same run";
    if (input.kind == Kind::kInputFolder && output.place.Inside(input.place))
      return Named(output.what, output.path) + " is inside " + Named(input.what, input.path) +
             ": nothing is written inside an input folder of the same run";
  }
  return "";
}

// Looks only at later entries. Check() calls this for each output in turn, so each pair is
// compared once, and the two turns below cover both directions of nesting.
std::string FilePlan::WhyClashesWithOutputs(size_t index) const {
  const Entry& output = entries_[index];
  for (size_t j = index + 1; j < entries_.size(); ++j) {
    const Entry& other = entries_[j];
    if (other.kind != Kind::kOutputFile && other.kind != Kind::kOutputFolder) continue;
    if (output.place.Is(other.place))
      return Named(output.what, output.path) + " is also " + Named(other.what, other.path) +
             ": two outputs of one run go to different files";
    // One inside the other's folder, among the entries that folder's writer makes.
    for (int turn = 0; turn < 2; ++turn) {
      const Entry& outer = turn == 0 ? output : other;
      const Entry& inner = turn == 0 ? other : output;
      size_t outerIndex = turn == 0 ? index : j;
      if (outer.kind != Kind::kOutputFolder || outer.folder.shared) continue;
      // partOf holds a position in entries_, so it is compared with the outer folder's index,
      // which depends on the turn.
      if (inner.kind == Kind::kOutputFolder && inner.folder.partOf == static_cast<int>(outerIndex))
        continue;
      std::string part = inner.place.FirstPartBelow(outer.place);
      if (part.empty()) continue;
      const std::vector<std::string>& own = outer.folder.entries;
      // With the entries {"report"}, an output at "report/x" clashes with the folder, while
      // "x.png" beside it passes. An empty list lets nothing pass.
      if (!own.empty() && std::find(own.begin(), own.end(), part) == own.end()) continue;
      return Named(inner.what, inner.path) + " is inside " + Named(outer.what, outer.path) +
             ": two outputs of one run go to different files, none inside another's folder";
    }
  }
  return "";
}

std::string FilePlan::WhyOutputNotWritable(const Entry& output) const {
  std::string why;
  int descriptor = output.kind == Kind::kOutputFile ? NamedDescriptor(output.path) : -1;
  if (descriptor >= 0) {
    // Written in place to what the descriptor leads to, which needs no folder.
    int flags = fcntl(descriptor, F_GETFL);
    // fcntl fails on a descriptor that is not open. The access mode is a field of several bits, so
    // it is masked out before the comparison.
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
      why = "descriptor " + std::to_string(descriptor) + " is not open for writing";
    else
      why = WhyWrongExtension(output.path, output.file.extensions);
  } else if (output.kind == Kind::kOutputFile) {
    std::string folder = SplitPath(output.path).folder;
    // A missing folder is accepted for a file that updates an input too; Prepare() itself makes
    // folders only for makeFolders.
    bool make = output.file.makeFolders || output.file.updatesInput;
    // WhyNotWritable would refuse the missing folder, so the name and the nearest existing folder
    // are checked separately here.
    if (make && !IsDirectory(folder)) {
      why = WhyWrongExtension(output.path, output.file.extensions);
      if (why.empty()) why = WhyNoFolder(folder, true);
    } else {
      why = WhyNotWritable(output.path, output.file.extensions);
    }
  } else {
    std::string folder = WithoutEndingSlashes(output.path);
    if (Exists(folder)) {
      if (!IsDirectory(folder)) {
        why = "it is a file, not a folder";
      } else if (access(folder.c_str(), W_OK) != 0) {
        why = "the folder cannot be written";
      } else if (!output.folder.marker.empty() &&
                 !FolderIsTheRunners(folder, output.folder.marker, output.folder.entriesMarker)) {
        // Returned directly, because this message reads on from the path instead of following a
        // colon.
        return Named(output.what, output.path) +
               " is there and was not made by tarnwick-host test; it is left as it is (choose "
               "another folder, or empty it)";
      }
    } else {
      // The folder itself is not there, so its parent is judged: without makeFolders the parent
      // must exist already.
      why = WhyNoFolder(SplitPath(folder).folder, output.folder.makeFolders);
    }
  }
  return why.empty() ? "" : Named(output.what, output.path) + ": " + why;
}

// Two passes: clashes between all the paths come first, then whether each output can be written. A
// plan that contradicts itself is therefore reported as such, whatever the state of the disk. The
// first reason found is returned.
std::string FilePlan::Check() const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.kind != Kind::kOutputFile && entry.kind != Kind::kOutputFolder) continue;
    std::string why = WhyClashesWithInputs(entry);
    if (why.empty()) why = WhyClashesWithOutputs(i);
    if (!why.empty()) return why;
  }
  for (const Entry& entry : entries_) {
    if (entry.kind != Kind::kOutputFile && entry.kind != Kind::kOutputFolder) continue;
    std::string why = WhyOutputNotWritable(entry);
    if (!why.empty()) return why;
  }
  return "";
}

// Stops at the first failure and leaves the folders made so far in place.
bool FilePlan::Prepare(std::string* error) const {
  // Outer folders first, so that a folder with a marker is marked before others are made in it.
  std::vector<const Entry*> order;
  for (const Entry& entry : entries_) order.push_back(&entry);
  // The real path of an outer folder is a prefix of those inside it and so shorter, which makes
  // length enough to order them. Were an inner folder made first and the run then stopped, the
  // outer one would be left non-empty and unmarked, and the next Check() would refuse it.
  std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
    return a->place.real.size() < b->place.real.size();
  });
  for (const Entry* entry : order) {
    if (entry->kind == Kind::kOutputFile && entry->file.makeFolders) {
      if (!MakeFolders(SplitPath(entry->path).folder, error)) return false;
    } else if (entry->kind == Kind::kOutputFolder &&
               (entry->folder.makeFolders || !entry->folder.marker.empty())) {
      std::string folder = WithoutEndingSlashes(entry->path);
      if (!MakeFolders(folder, error)) return false;
      if (entry->folder.marker.empty()) continue;
      std::string mark = JoinPath(folder, entry->folder.marker);
      if (Exists(mark)) continue;
      // Opening the stream creates the file, which stays empty: FolderIsTheRunners asks only
      // whether it exists.
      std::ofstream file(mark);
      if (!file) {
        *error = mark + ": cannot be written";
        return false;
      }
    }
  }
  return true;
}

}  // namespace runner
