// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
//
// The command line of tarnwick-host: what it asks for, read and checked as words (a value that
// is not a number, an empty file name, an option without its value) before anything looks at
// files; run/preflight.h checks the files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "runner/model/options.h"

namespace runner {

struct CommandLine {
  enum class Action { kRun, kInfo, kHelpSdl, kHelp, kVersion };
  Action action = Action::kRun;
  std::string pluginPath;  // empty: the default one
  RunnerOptions run;
  std::string caseFile;  // --case: run this test case (as `tarnwick-host test` does)
  bool toleranceGiven = false;
  bool updateGiven = false;  // else the update mode is DefaultUpdateMode()'s (none under CI)
  const char* movieSettingGiven = nullptr;  // the first --movie-* option given
};

// What the value of an option names: the plan of a run's files (sys/file_plan.h) takes every
// option that names a file from the option tables, so that no option escapes its checks.
enum class FileRole { kNone, kInput, kOutputFile, kOutputFolder, kOutputFileOrFolder };

// An option whose value names a file or folder: its name, what the value is, for an output file
// the endings its name may have (empty: any), and the value as the run has it.
struct FileOption {
  const char* name;
  FileRole role;
  std::vector<std::string> extensions;
  std::string (*path)(const RunnerOptions&);
};
// Every option of a plain run (and of --case) that names a file, in the command line's order.
std::vector<FileOption> RunFileOptions();

// Reads the command line. False, with the reason printed and `status` the exit status (2), when
// it cannot be run as it stands.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, int* status);
void PrintUsage(FILE* out);
// Reads a count: a whole number of at least 0; false for anything else.
bool ParseCount(const char* text, int64_t* value);

}  // namespace runner
