// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The test command: finds the case files under the paths given, runs each case headless in a
// process of its own (several at once), says how each went and how many passed, failed and were
// skipped, and writes the reports asked for. Exit status 0 when every case passed (or was
// skipped), 1 when one failed, 2 for a bad command line or a case file that does not read, 128 +
// the signal's number when SIGTERM, SIGINT or SIGHUP stopped it (stop_signals.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "runner/run/command_line.h"
#include "runner/session/golden.h"

namespace runner {

enum class KeptMovies { kNone, kFailures, kAll };

struct TestCommand {
  std::vector<std::string> paths;  // folders and case files; empty: tests/
  int jobs = 0;                    // cases at once; 0: one for each CPU it may use
  int shardIndex = 1, shardCount = 1;
  std::string filter;  // only cases whose name holds this text
  UpdateMode update = UpdateMode::kMissing;
  bool updateGiven = false;  // --update was given; else the mode is DefaultUpdateMode()'s
  std::string junit;                       // a JUnit XML file of the results
  std::string report;                      // a folder for the HTML report
  std::string artefacts = "test-results";  // each case's files in a folder of its own here
  bool trace = false;                      // every case's trace is checked (and kept)
  KeptMovies movies = KeptMovies::kNone;
  std::string pluginPath;
};

// Reads the words after `test`; false with the reason printed and `status` 2.
bool ParseTestCommand(int argc, char** argv, TestCommand* command, int* status);
void PrintTestUsage(FILE* out);
// Every option of the test command that names a file, and what it names.
struct TestFileOption {
  const char* name;
  FileRole role;
};
std::vector<TestFileOption> TestFileOptions();
// Runs the suite; the exit status.
int RunTestCommand(const TestCommand& command);

// A case file found under a path, and its name: its path below the folder it was found in,
// without .case.lua ("levels/two"; a file given by itself is named by its file's name).
struct FoundCase {
  std::string file;
  std::string name;
};
// The case files under the paths, ordered by name; false with a message for a path that is not
// there or a name two cases share.
bool FindCaseFiles(const std::vector<std::string>& paths, std::vector<FoundCase>* cases,
                   std::string* error);
// The cases of shard `index` of `count` (from 1): every count-th case, from the index-th on.
std::vector<FoundCase> ShardOf(const std::vector<FoundCase>& cases, int index, int count);

}  // namespace runner
