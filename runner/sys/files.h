// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
//
// Files and paths: what a path names, its parts, and whether an output file can be written.
#pragma once

#include <initializer_list>
#include <functional>
#include <string>
#include <vector>

namespace runner {

// Files of sounds, fonts and images that are directories are refused with
// "<path>: is a directory" before their libraries try them.
constexpr char kIsADirectory[] = "is a directory";

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
bool Exists(const std::string& path);

// The path of this program's file (from /proc/self/exe); "tarnwick-host" when it cannot be read.
std::string ProgramPath();
// Where a file shipped with the program is looked for, in this order: beside the program (as in
// the build tree), then where an installation puts it (../lib/tarnwick/ from the program's folder).
std::vector<std::string> ShippedFilePlaces(const std::string& name);

// The folder a path lies in ("." for a bare name, "/" at the top) and its last part.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(const std::string& path);
// "folder/name", or the name alone for the folder ".".
std::string JoinPath(const std::string& folder, const std::string& name);

// The extension of the last part in lower case, without its dot ("" for none).
std::string Extension(const std::string& path);
// The path without the extension of its last part.
std::string Stem(const std::string& path);

// Whether two paths name one existing file (the same device and inode): a link or another
// spelling of the same path counts.
bool SameFile(const std::string& a, const std::string& b);

// Whether two paths name the same file, whether it exists yet or not: the same device and inode
// when both exist (links and other spellings included), else the same folder, by its real path,
// and the same name.
bool SamePlace(const std::string& a, const std::string& b);

// Why a file cannot be written at `path` (empty when it can): an empty name, a missing or
// unwritable folder, a folder in the file's place, a file that cannot be written, or, when
// `extensions` is not empty, a name that ends in none of them ("must end in .png, .jpg or .jpeg").
std::string WhyNotWritable(const std::string& path,
                           std::initializer_list<const char*> extensions = {});
std::string WhyNotWritable(const std::string& path, const std::vector<std::string>& extensions);
// Why the name is not one of a file of these extensions ("the file name must end in .png or
// .jpg"); empty when it is, or when `extensions` is empty.
std::string WhyWrongExtension(const std::string& path, const std::vector<std::string>& extensions);

// Makes the folder and those above it that are missing; false with "<path>: <reason>".
bool MakeFolders(const std::string& path, std::string* error);
// Reads a text file of lines after a first line that must be `header` (else `notHeader` is the
// error): `take` gets each further line and returns why it is wrong, or "" when it is not. Every
// line must end in a newline (a last line without one is cut short). False with
// "<path>:<line>: <why>", "<path>: cannot be read" or "<path>: empty".
bool ReadLinesAfterHeader(const std::string& path, const std::string& header,
                          const std::string& notHeader,
                          const std::function<std::string(const std::string& line)>& take,
                          std::string* error);

}  // namespace runner
