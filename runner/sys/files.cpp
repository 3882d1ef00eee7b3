// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
#include "runner/sys/files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace runner {

// stat follows links, so a link to a folder is a folder here. A dangling link, or a path that stat
// cannot reach, is false in this test and in the two below.
bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Splits at the last slash: "a" gives "." and "a", "/a" gives "/" and "a". "a/b/" gives "a/b" and
// an empty name, so a caller that wants the parent of a folder strips the ending slashes first.
PathParts SplitPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Undoes SplitPath: the folder "." adds nothing, and "/" gets no second slash.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string Extension(const std::string& path) {
  std::string name = SplitPath(path).name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string extension = name.substr(dot + 1);
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char of a non-ASCII name can have.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string Stem(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "v1.2/shot" comes back whole, while
  // "v1.2/shot.png" loses ".png".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// Both paths must exist; two missing ones are not the same file, even when spelled alike.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

// The path with its folder's real path in front of its name; the path itself when the folder
// cannot be resolved.
std::string Resolved(const std::string& path) {
  // Only the folder goes through realpath, which fails on a path that does not exist, as the last
  // part may not yet.
  PathParts parts = SplitPath(path);
  char real[PATH_MAX];
  if (realpath(parts.folder.c_str(), real) == nullptr) return path;
  return JoinPath(real, parts.name);
}

}  // namespace

std::string ProgramPath() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "tarnwick-host";
  path[n] = '\0';
  return path;
}

// When ProgramPath falls back to the bare name, the folder is "." and both places are relative to
// the current folder: name and "../lib/tarnwick/" followed by name.
std::vector<std::string> ShippedFilePlaces(const std::string& name) {
  std::string folder = SplitPath(ProgramPath()).folder;
  return {JoinPath(folder, name), JoinPath(folder, "../lib/tarnwick/" + name)};
}

bool SamePlace(const std::string& a, const std::string& b) {
  // If just one of the two exists, inodes cannot be compared, and the resolved paths decide.
  if (Exists(a) && Exists(b)) return SameFile(a, b);
  return Resolved(a) == Resolved(b);
}

std::string WhyWrongExtension(const std::string& path, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return "";
  // Extension gives lower case without the dot, so the list must be written that way too;
  // "SHOT.PNG" then matches "png".
  std::string extension = Extension(path);
  std::string list;
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (extension == extensions[i]) return "";
    // Builds the list while searching: png, jpg and jpeg give ".png, .jpg or .jpeg", and a single
    // extension gives just ".png".
    list += i == 0 ? "." : i + 1 == extensions.size() ? " or ." : ", .";
    list += extensions[i];
  }
  return "the file name must end in " + list;
}

std::string WhyNotWritable(const std::string& path, std::initializer_list<const char*> extensions) {
  return WhyNotWritable(path, std::vector<std::string>(extensions.begin(), extensions.end()));
}

std::string WhyNotWritable(const std::string& path, const std::vector<std::string>& extensions) {
  if (path.empty()) return "the file name is empty";
  std::string why = WhyWrongExtension(path, extensions);
  if (!why.empty()) return why;
  std::string folder = SplitPath(path).folder;
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return "the folder " + folder + " does not exist";
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  // A file that is there needs write permission of its own, and its folder's is not asked. A new
  // file needs the folder's, since an entry is added to it.
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (access(path.c_str(), W_OK) != 0) return "the file cannot be written";
  } else if (access(folder.c_str(), W_OK) != 0) {
    return "the folder " + folder + " cannot be written";
  }
  return "";
}

bool MakeFolders(const std::string& path, std::string* error) {
  std::error_code failure;
  std::filesystem::create_directories(path, failure);
  // A failure counts only if the folder is not there afterwards, so one that another process made
  // meanwhile is accepted.
  if (failure && !IsDirectory(path)) {
    *error = path + ": " + failure.message();
    return false;
  }
  return true;
}

bool ReadLinesAfterHeader(const std::string& path, const std::string& header,
                          const std::string& notHeader,
                          const std::function<std::string(const std::string& line)>& take,
                          std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline stops at the end of the file before a newline only on a last line that is cut.
    std::string why = number == 1 ? (line == header ? "" : notHeader) : take(line);
    // Replaces whatever take said, because a complaint about half a line would mislead. take has
    // already been given that line by then, so what it stored counts only if the whole read
    // succeeds.
    if (in.eof()) why = "cut short (the line does not end in a newline)";
    if (!why.empty()) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  // No line was read at all, so not even the header could be compared.
  if (number == 0) {
    *error = path + ": empty";
    return false;
  }
  return true;
}

}  // namespace runner
