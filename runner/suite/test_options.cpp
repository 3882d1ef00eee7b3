// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/test_options.h"

#include <cstdio>

namespace runner {
namespace {

// Turns the words after `test` into a TestCommand. ParseTestCommand walks the words and looks each
// option that takes a value up in the table of TestOptions, whose `take` function checks the value
// and stores it, or says why not. BadLine prints the reason, sets the status to 2 and returns
// false, so that a caller can return its result directly. TestFileOptions draws on the same table,
// so an option that names a file is declared in one place, while the text of PrintTestUsage is
// kept by hand.
bool BadLine(int* status, const char* format, const std::string& a, const std::string& b = "") {
  std::fprintf(stderr, "tarnwick-host test: ");
  std::fprintf(stderr, format, a.c_str(), b.c_str());
  std::fprintf(stderr, "\n");
  *status = 2;
  return false;
}

}  // namespace

// Built on the first call and kept for the whole run, so pointers to its rows stay valid. A row
// that names a file ends with its role and a function that reads the path back from the command;
// TestFileOptions picks such rows by role. Options without a value, --trace and the help, are not
// here but in ParseTestCommand.
const std::vector<TestOption>& TestOptions() {
  static const std::vector<TestOption> options = {
      {"--jobs", "-j",
       [](TestCommand* c, const std::string& v, std::string* why) {
         int64_t jobs = 0;
         // 0 is refused because TestCommand uses it for "not given", which lets RunTestCommand
         // choose the number.
         if (ParseCount(v.c_str(), &jobs) && jobs >= 1 && jobs <= 256) {
           c->jobs = static_cast<int>(jobs);
           return true;
         }
         *why = "needs a number of cases from 1 to 256, not '" + v + "'";
         return false;
       }},
      {"--shard", nullptr,
       [](TestCommand* c, const std::string& v, std::string* why) {
         size_t slash = v.find('/');
         int64_t index = 0, count = 0;
         // "2/3" gives index 2 and count 3; "0/3" and "4/3" are refused. 1 <= index <= count also
         // rules out a count of 0, with which ShardOf would never step forward, and the bound of
         // 1048576 keeps both numbers within an int.
         if (slash != std::string::npos && ParseCount(v.substr(0, slash).c_str(), &index) &&
             ParseCount(v.substr(slash + 1).c_str(), &count) && index >= 1 && count <= 1 << 20 &&
             index <= count) {
           c->shardIndex = static_cast<int>(index);
           c->shardCount = static_cast<int>(count);
           return true;
         }
         *why = "needs I/N, 1 <= I <= N, not '" + v + "'";
         return false;
       }},
      {"--filter", nullptr,
       [](TestCommand* c, const std::string& v, std::string*) {
         c->filter = v;
         return true;
       }},
      {"--update", nullptr,
       [](TestCommand* c, const std::string& v, std::string* why) {
         c->updateGiven = true;
         if (ParseUpdateMode(v, &c->update)) return true;
         *why = "needs missing, changed, all or none, not '" + v + "'";
         return false;
       }},
      {"--movies", nullptr,
       [](TestCommand* c, const std::string& v, std::string* why) {
         // There is no word for kNone: it is what stays when the option is not given.
         if (v == "failures" || v == "all") {
           c->movies = v == "all" ? KeptMovies::kAll : KeptMovies::kFailures;
           return true;
         }
         *why = "needs failures or all, not '" + v + "'";
         return false;
       }},
      {"--artefacts", nullptr,
       [](TestCommand* c, const std::string& v, std::string*) {
         c->artefacts = v;
         return true;
       },
       FileRole::kOutputFolder, [](const TestCommand& c) { return c.artefacts; }},
      {"--junit", nullptr,
       [](TestCommand* c, const std::string& v, std::string*) {
         c->junit = v;
         return true;
       },
       FileRole::kOutputFile, [](const TestCommand& c) { return c.junit; }},
      {"--report", nullptr,
       [](TestCommand* c, const std::string& v, std::string*) {
         c->report = v;
         return true;
       },
       FileRole::kOutputFolder, [](const TestCommand& c) { return c.report; }},
      {"--plugin", nullptr,
       [](TestCommand* c, const std::string& v, std::string*) {
         c->pluginPath = v;
         return true;
       },
       FileRole::kInput, [](const TestCommand& c) { return c.pluginPath; }},
  };
  return options;
}

void PrintTestUsage(FILE* out) {
  std::fprintf(
      out,
      "usage: tarnwick-host test [options] [PATH...]\n"
      "Runs the test cases (NAME.case.lua files) under each PATH (default: tests/), each in a\n"
      "process of its own, headless on a fixed clock, and checks their frames, sound, output\n"
      "and trace against the goldens kept beside them in NAME.case-goldens/.\n"
      "  -j, --jobs N         cases run at once (default: one for each CPU it may use)\n"
      "  --shard I/N          run every N-th case from the I-th on (for CI machines)\n"
      "  --filter TEXT        only the cases whose name holds TEXT\n"
      "  --update MODE        which goldens are written: missing (the default: new ones),\n"
      "                       changed (also those that differ), all, none (missing fails; the\n"
      "                       default when the environment sets CI)\n"
      "  --trace              check every case's hash a pass against its golden trace\n"
      "  --movies WHICH       record each case's movie; keep it for failures or all\n"
      "  --artefacts DIR      each case's files in DIR/NAME (default: test-results)\n"
      "  --junit FILE         write the results as JUnit XML\n"
      "  --report DIR         write an HTML report to DIR/index.html\n"
      "  --plugin PATH        the plug-in file\n"
      "Every file it writes is checked before any case runs: never over an input or another\n"
      "output, never into a folder it did not make (missing folders of --junit, --report and\n"
      "--artefacts are made).\n"
      "Exit status: 0 when every case passed or was skipped, 1 when one failed, 2 for a bad\n"
      "command line, a case file that does not read or a file that cannot be written, 128 + N\n"
      "when signal N stopped it.\n");
}

// Words are read from argv[1] on. When an option is repeated the later value wins, while paths add
// up. False does not always mean an error: after the help the status is 0.
bool ParseTestCommand(int argc, char** argv, TestCommand* command, int* status) {
  *status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      PrintTestUsage(stdout);
      return false;
    }
    if (arg == "--trace") {
      command->trace = true;
      continue;
    }
    // A lone "-" is taken as a path. The whole word must match a name or an alias, so "--jobs=4"
    // and "-j4" are unknown options.
    if (arg.size() > 1 && arg[0] == '-') {
      const TestOption* option = nullptr;
      for (const TestOption& known : TestOptions())
        if (arg == known.name || (known.alias != nullptr && arg == known.alias)) option = &known;
      if (option == nullptr) {
        PrintTestUsage(stderr);
        return BadLine(status, "unknown option '%s'", arg);
      }
      if (i + 1 >= argc) return BadLine(status, "%s needs a value", arg);
      // The next word is the value whatever it looks like: `--filter --trace` filters by "--trace"
      // and does not turn the trace on.
      std::string value = argv[++i];
      if (value.empty()) return BadLine(status, "%s needs a value, not an empty one", arg);
      std::string why;
      if (!option->take(command, value, &why)) return BadLine(status, "%s %s", arg, why);
      continue;
    }
    command->paths.push_back(arg);
  }
  // Settled only after all words are read, so that the default never replaces a mode given
  // anywhere on the line.
  if (!command->updateGiven) command->update = DefaultUpdateMode();
  return true;
}

std::vector<TestFileOption> TestFileOptions() {
  std::vector<TestFileOption> files;
  for (const TestOption& option : TestOptions())
    if (option.role != FileRole::kNone) files.push_back({option.name, option.role});
  return files;
}

}  // namespace runner
