// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
//
// The plan of a run's files: every file and folder a command reads or writes, declared before
// anything runs and checked in one place, so that no command and no option writes an output
// over an input, over another output or inside a folder it does not own.
//
//   FilePlan plan;
//   plan.Input("the script", "game.lua");
//   OutputFileRules picture;
//   picture.extensions = {"png", "jpg", "jpeg"};
//   plan.OutputFile("--screenshot", "shot.png", picture);
//   std::string why = plan.Check();  // empty: the run may start
//
// The rules, by the files the paths are (links followed; a path that is not there yet by the
// real path of its folder):
// - an output is none of the inputs; an output folder holds no input and is no folder searched
//   for inputs nor above one; nothing is written inside an input folder (a goldens' folder),
//   except the files declared as updating it;
// - two outputs are two files, and no output lies inside an output folder's own entries;
// - every output can be written: its folder is there (or, with `makeFolders`, the nearest
//   folder that is there can be written in), and a file in its place is a file that can be
//   written; an output folder in its place is a folder;
// - an output folder with a marker is new, empty or holds the marker: a folder the runner did
//   not make is never emptied or written into. Prepare() makes such folders and their markers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace runner {

struct OutputFileRules {
  std::vector<std::string> extensions;  // the name ends in one of these; empty: any name
  bool makeFolders = false;             // missing folders above it are made by Prepare()
  // A file updated in an input folder (a golden): it may lie inside that folder, and be the input
  // declared under the same name; it is none of the other inputs.
  bool updatesInput = false;
};

struct OutputFolderRules {
  // The file that says the runner made the folder; empty: the folder is not checked for it.
  std::string marker;
  // A folder without the marker that is still the runner's: every entry a folder holding this
  // marker (or holding only such folders), as an older runner left it.
  std::string entriesMarker;
  // The entries the folder's writer makes in it, which no other output may be or lie inside;
  // empty: every entry is its own, unless `shared`.
  std::vector<std::string> entries;
  // Other outputs may lie in the folder beside the files its writer makes (a case's artefacts
  // beside its results file, whose names never meet).
  bool shared = false;
  bool makeFolders = false;
  // The output folder this one is an entry of (its index), which it may lie inside; -1: none.
  int partOf = -1;
};

class FilePlan {
 public:
  // A file or folder the run reads. InputFolder: a folder whose insides are inputs as a whole (a
  // goldens' folder): nothing is written inside it but the files declared as updating it.
  // SearchedFolder: a folder where inputs are looked for (a suite's tests folder): no output is
  // it or holds it; outputs may lie inside it.
  void Input(const std::string& what, const std::string& path);
  void InputFolder(const std::string& what, const std::string& path);
  void SearchedFolder(const std::string& what, const std::string& path);

  void OutputFile(const std::string& what, const std::string& path,
                  const OutputFileRules& rules = {});
  // The index of the output, for OutputFolderRules::partOf.
  int OutputFolder(const std::string& what, const std::string& path,
                   const OutputFolderRules& rules = {});

  // Why the plan cannot be carried out ("--junit tests/a.case.lua is also the case file ...");
  // empty when it can. Empty paths are not part of the plan.
  std::string Check() const;
  // Makes the missing folders of outputs that make them, and output folders with their markers;
  // false with the reason.
  bool Prepare(std::string* error) const;

 private:
  enum class Kind { kInputFile, kInputFolder, kSearched, kOutputFile, kOutputFolder };
  // Where a path leads, found once when it is declared: its real path (links followed, the part
  // that is not there yet as written), and the file it is when it is there.
  struct Place {
    explicit Place(const std::string& path);
    bool Is(const Place& other) const;
    // The first part of this path below `outer`; empty when it is not strictly inside it.
    std::string FirstPartBelow(const Place& outer) const;
    bool Inside(const Place& outer) const;

    std::string real;
    bool there = false;
    dev_t device = 0;
    ino_t inode = 0;
  };
  struct Entry {
    Kind kind;
    std::string what;
    std::string path;
    OutputFileRules file;
    OutputFolderRules folder;
    Place place;
  };
  void Add(Kind kind, const std::string& what, const std::string& path, const OutputFileRules& file,
           const OutputFolderRules& folder);
  std::string WhyClashesWithInputs(const Entry& output) const;
  std::string WhyClashesWithOutputs(size_t index) const;
  std::string WhyOutputNotWritable(const Entry& output) const;

  std::vector<Entry> entries_;
};

// Whether a folder was made by the runner: it holds `marker`, or it is empty, or (when
// `entriesMarker` is given) every entry is a folder holding that marker or only such folders.
bool FolderIsTheRunners(const std::string& folder, const std::string& marker,
                        const std::string& entriesMarker = "");

}  // namespace runner
