// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/test_command.h"

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "runner/run/command_line.h"
#include "runner/suite/case_file.h"
#include "runner/suite/case_group.h"
#include "runner/suite/case_process.h"
#include "runner/suite/html_report.h"
#include "runner/suite/junit.h"
#include "runner/suite/results.h"
#include "runner/suite/stop_signals.h"
#include "runner/suite/suite_files.h"
#include "runner/sys/files.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

// Runs a test suite from the search for its files to its exit status. RunTestCommand drives it:
// FindCaseFiles and ShardOf choose the cases, a SuiteRun gathers their state, and RunCases starts
// and polls one child process for each case in a single loop. Around a process, PrepareArtefacts
// must come first, since the results are read back from that folder; CollectCase then turns what
// was left into a result, and PrintCase shows it. TakeStop steps in on a signal. The totals and
// reports are made only after RunCases returns.
constexpr char kResultsFile[] = "checks.json";
constexpr char kMovieFile[] = "movie.webm";
// Lines of a failed case's output shown under its summary line when no check says why.
constexpr int kOutputLinesShown = 12;
// How often a case process whose output has ended, and a group whose case process has ended, are
// looked at until they are reaped.
constexpr std::chrono::milliseconds kReapCheck{10};

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The name must already end in kCaseFileEnding, or the subtraction could wrap; FindCaseFiles
// checks that with EndsWith before each call.
std::string WithoutEnding(const std::string& name) {
  return name.substr(0, name.size() - std::strlen(kCaseFileEnding));
}

// The last `count` lines of a text, each indented.
std::string LastLines(const std::string& text, int count) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t newline = text.find('\n', at);
    if (newline == std::string::npos) newline = text.size();
    // Empty lines are dropped and do not count towards `count`; a last line without a newline is
    // kept.
    if (newline > at) lines.push_back(text.substr(at, newline - at));
    at = newline + 1;
  }
  std::string shown;
  size_t first = lines.size() > static_cast<size_t>(count) ? lines.size() - count : 0;
  for (size_t i = first; i < lines.size(); ++i) shown += "      | " + lines[i] + "\n";
  return shown;
}

// Empties a case's artefacts folder when the runner made it, or makes it; false with a message
// for a folder there that the runner did not make (it is never emptied).
bool PrepareArtefacts(const std::string& folder, std::string* error) {
  std::error_code code;
  if (fs::exists(folder, code)) {
    // Tested before anything is removed. A folder without the mark is refused even when it is
    // empty.
    if (!fs::exists(fs::path(folder) / kArtefactsMark, code)) {
      *error = folder +
               " is there and was not made by tarnwick-host test; it is left as it is "
               "(choose another folder with --artefacts)";
      return false;
    }
    // This takes the folder itself and its mark, so both are made again below. Without it, a
    // checks.json left by an earlier run could be read as this run's results.
    fs::remove_all(folder, code);
    if (code) {
      *error = "cannot empty " + folder + ": " + code.message();
      return false;
    }
  }
  if (!MakeFolders(folder, error)) return false;
  // The mark is written before the case starts, so the folder of a case that crashes can still be
  // emptied by the next run.
  std::ofstream mark(fs::path(folder) / kArtefactsMark);
  if (!mark) {
    *error = "cannot write in " + folder;
    return false;
  }
  return true;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// One case of the suite as it runs.
struct Running {
  size_t index = 0;  // in the suite
  std::unique_ptr<CaseProcess> process;
};

// `specs`, `folders` and `suite.cases` are filled together in RunTestCommand and must keep the
// same length and order, because one index addresses all three. `command` is a reference, so the
// caller's TestCommand must outlive this.
struct SuiteRun {
  const TestCommand& command;
  std::vector<CaseSpec> specs;
  std::vector<std::string> folders;  // each case's artefacts folder
  SuiteResult suite;
  int stopSignal = 0;  // the signal that stopped the suite, 0: none
};

// The runner starts its own program again for one case. The results and movie paths must be built
// just as CollectCase builds them, as it looks there afterwards. The update mode is passed on as
// already settled, default included.
std::vector<std::string> CaseArguments(const SuiteRun& run, size_t index) {
  const std::string& folder = run.folders[index];
  std::vector<std::string> argv = {ProgramPath(),
                                   "--plugin",
                                   run.command.pluginPath,
                                   "--case",
                                   run.specs[index].file,
                                   "--case-results",
                                   folder + "/" + kResultsFile,
                                   "--case-artefacts",
                                   folder,
                                   "--update",
                                   UpdateModeName(run.command.update)};
  if (run.command.trace) argv.push_back("--trace");
  // Under kFailures a movie is asked for in every case, because a failure is known only at the
  // end; CollectCase then removes the ones not wanted.
  if (run.command.movies != KeptMovies::kNone) {
    argv.push_back("--movie");
    argv.push_back(folder + "/" + kMovieFile);
  }
  return argv;
}

// A failed check on the process itself. PrintCase knows it by the kind "run" and then adds the end
// of the output, so the word must stay the same in both places.
CheckResult RunCheck(const std::string& message) {
  CheckResult check;
  check.kind = "run";
  check.name = "process";
  check.passed = false;
  check.message = message;
  return check;
}

// What a case's process left: its checks from the results file, and a failed "run" check when
// it ended otherwise than it should have.
void CollectCase(SuiteRun& run, size_t index, CaseProcess& process) {
  CaseResult& result = run.suite.cases[index];
  const CaseSpec& spec = run.specs[index];
  result.seconds = process.Seconds();
  result.output = process.Text();
  std::string folder = run.folders[index];
  std::string error;
  bool haveResults = ReadCheckResults(folder + "/" + kResultsFile, &result.checks, &error);
  // Worked out before any "run" check is added: when one of the case's own checks failed, a status
  // other than 0 is already explained and gets no check of its own.
  bool anyFailed = false;
  for (const CheckResult& check : result.checks) anyFailed = anyFailed || !check.passed;
  int status = process.Status();
  // The order picks the one reason given. A stop or a timeout can also leave a bad status and no
  // results, so both are tested before those.
  if (process.Stopped()) {
    result.checks.push_back(RunCheck("stopped by " + SignalName(run.stopSignal)));
  } else if (process.TimedOut()) {
    result.checks.push_back(RunCheck("stopped after its time ran out (" + Seconds(spec.timeout) +
                                     "); raise the case's timeout"));
  } else if (!haveResults) {
    // A results file that is there but cannot be read says why; none at all, how the run ended.
    std::error_code left;
    std::string what = fs::exists(folder + "/" + kResultsFile, left)
                           ? " with results that cannot be read: " + error
                           : " without results";
    // A status from 128 up is read as 128 plus a signal's number: 139 without a results file gives
    // "ended by signal 11 without results", while 3 gives "ended with status 3 without results".
    result.checks.push_back(RunCheck(status >= 128
                                         ? "ended by signal " + std::to_string(status - 128) + what
                                         : "ended with status " + std::to_string(status) + what));
  } else if (status != 0 && !anyFailed) {
    result.checks.push_back(RunCheck("ended with status " + std::to_string(status)));
  }
  bool failed = status != 0 || process.TimedOut() || process.Stopped();
  // This includes any "run" check added above, so missing results fail the case even when the
  // status is 0.
  for (const CheckResult& check : result.checks) failed = failed || !check.passed;
  result.status = failed ? CaseStatus::kFailed : StatusOfPassing(result.checks);

  std::string movie = folder + "/" + kMovieFile;
  std::error_code code;
  if (run.command.movies != KeptMovies::kNone && fs::exists(movie, code)) {
    if (failed || run.command.movies == KeptMovies::kAll)
      result.movie = movie;
    else
      fs::remove(movie, code);
  }
}

// The text is built whole and written in one call, then flushed, so a case's lines stay together
// and appear as soon as it ends. Cases that were skipped or never started come through here too.
void PrintCase(const CaseResult& result, const std::string& folder) {
  std::string line;
  switch (result.status) {
    case CaseStatus::kPassed:
      line = "PASS " + result.name + " (" + Seconds(result.seconds) + ")\n";
      break;
    case CaseStatus::kSkipped:
      line = "SKIP " + result.name + ": " + result.skipReason + "\n";
      break;
    case CaseStatus::kFailed:
      line = "FAIL " + result.name + " (" + Seconds(result.seconds) + ")\n";
      break;
    case CaseStatus::kWrote:
      line = "WROTE " + result.name + " (" + Seconds(result.seconds) + "): goldens written, " +
             "nothing compared with them\n";
      break;
  }
  bool showOutput = false;
  for (const CheckResult& check : result.checks) {
    // A passed check stays silent unless it has a message, which is shown as a note.
    if (check.passed && check.message.empty()) continue;
    line += std::string(check.passed ? "    note " : "    ") + CheckTitle(check) + ": " +
            check.message + "\n";
    if (!check.passed && check.kind == "run") showOutput = true;
  }
  if (showOutput) line += LastLines(result.output, kOutputLinesShown);
  if (result.status == CaseStatus::kFailed) line += "    files: " + folder + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Cases that ended while what they left in their process groups is ended.
using Leftovers = std::vector<std::unique_ptr<CaseProcess>>;

// A stop signal came: the running cases are stopped, the waiting ones not run (they count as
// skipped). After a second signal the groups get SIGKILL at once.
void TakeStop(SuiteRun& run, const SuiteStopSignals& stop, const std::vector<size_t>& waiting,
              size_t* next, std::vector<Running>& running, Leftovers& leftovers) {
  auto now = CaseProcess::Clock::now();
  // Done once, for the first signal; later ones do not change the name given. `stopSignal` must be
  // set before a stopped case is collected, since CollectCase prints it.
  if (run.stopSignal == 0) {
    run.stopSignal = stop.Signal();
    std::string name = SignalName(run.stopSignal);
    size_t notRun = waiting.size() - *next;
    // Moving `next` to the end leaves RunCases nothing more to start. These cases get no line of
    // their own, only the count printed below.
    for (; *next < waiting.size(); ++*next) {
      CaseResult& result = run.suite.cases[waiting[*next]];
      result.status = CaseStatus::kSkipped;
      result.skipReason = "not run: the suite was stopped by " + name;
    }
    for (Running& r : running) r.process->Stop(now);
    std::fprintf(stderr, "tarnwick-host test: %s: stopping %zu running case%s, %zu not run\n",
                 name.c_str(), running.size(), running.size() == 1 ? "" : "s", notRun);
  }
  // Not an else: when two signals came before the loop looked, the same call stops the cases and
  // then kills them.
  if (stop.Count() > 1) {
    for (Running& r : running) r.process->Kill(now);
    for (auto& process : leftovers) process->Kill(now);
  }
}

// Runs the cases, `jobs` at once, each printed as it ends, until every case ended or a stop
// signal came (TakeStop). Returns once no process of any case's group is left.
void RunCases(SuiteRun& run, int jobs, const SuiteStopSignals& stop) {
  AdoptOrphans();
  std::vector<size_t> waiting;
  for (size_t i = 0; i < run.specs.size(); ++i) {
    // These never enter `waiting`, so they take no job slot and no folder is prepared for them.
    if (!run.specs[i].skip.empty()) {
      PrintCase(run.suite.cases[i], run.folders[i]);
      continue;
    }
    waiting.push_back(i);
  }
  std::vector<Running> running;
  Leftovers leftovers;
  size_t next = 0;
  int stopsTaken = 0;
  // `leftovers` do not count against `jobs`: a new case may start while the group of an earlier
  // one is still being ended.
  while (next < waiting.size() || !running.empty() || !leftovers.empty()) {
    // Looked at before any start, so that a slot freed in the last turn is not filled after a
    // stop. A count, unlike a flag, also lets the second signal through.
    if (stop.Count() > stopsTaken) {
      stopsTaken = stop.Count();
      TakeStop(run, stop, waiting, &next, running, leftovers);
    }
    while (next < waiting.size() && running.size() < static_cast<size_t>(jobs)) {
      size_t index = waiting[next++];
      std::string error;
      // A case without a folder or a process becomes a failed result and the next one is tried, so
      // one bad case does not end the suite.
      if (!PrepareArtefacts(run.folders[index], &error)) {
        run.suite.cases[index].status = CaseStatus::kFailed;
        run.suite.cases[index].checks.push_back(RunCheck(error));
        PrintCase(run.suite.cases[index], run.folders[index]);
        continue;
      }
      Running started{index, std::make_unique<CaseProcess>()};
      if (!started.process->Start(CaseArguments(run, index), run.specs[index].timeout, &error)) {
        run.suite.cases[index].status = CaseStatus::kFailed;
        run.suite.cases[index].checks.push_back(RunCheck("did not start: " + error));
        PrintCase(run.suite.cases[index], run.folders[index]);
        continue;
      }
      running.push_back(std::move(started));
    }
    // Reached when every case still waiting failed to start: there is nothing to poll, and the
    // loop's condition ends the run.
    if (running.empty() && leftovers.empty()) continue;

    // Each case's output, then the ends of the cases, then the stop signals.
    std::vector<pollfd> outputs;
    auto now = CaseProcess::Clock::now();
    auto wake = now + std::chrono::seconds(1);
    bool reaping = !leftovers.empty();
    // outputs[i] must belong to running[i]; the end signals and the stop descriptor follow after
    // them. poll skips a negative descriptor, so a case whose output is closed still keeps its
    // place.
    for (const Running& r : running) {
      outputs.push_back({r.process->Output(), POLLIN, 0});
      wake = std::min(wake, r.process->NextDeadline());
      // With neither descriptor open, nothing would wake poll when this process ends, so it is
      // looked at by the clock.
      reaping = reaping || (r.process->Output() < 0 && r.process->EndSignal() < 0);
    }
    if (reaping) wake = std::min(wake, now + kReapCheck);
    for (const Running& r : running) outputs.push_back({r.process->EndSignal(), POLLIN, 0});
    outputs.push_back({stop.Descriptor(), POLLIN, 0});
    // The cast drops the fraction, so 1 ms is added to keep poll from waking just short of a
    // deadline: 9.7 ms left gives 9 + 1 = 10. A deadline 5 ms past gives -4, raised to 0, because
    // a negative timeout would wait without end.
    int timeout = static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1));
    if (poll(outputs.data(), outputs.size(), timeout) < 0 && errno != EINTR) break;
    stop.Drain();

    now = CaseProcess::Clock::now();
    // `i` moves on only past a case that still runs: erasing one brings the next into its place.
    // Both vectors lose the same entry, which keeps the pairs matched.
    for (size_t i = 0; i < running.size();) {
      CaseProcess& process = *running[i].process;
      process.EnforceTimeout(now);
      if (outputs[i].revents != 0) process.Read();
      // A process that ended while something it started still holds the pipe is done all the
      // same; one whose output has ended is looked at again soon (never waited for, so that its
      // timeout and a stop still reach it).
      if (process.Reap(false)) process.CloseOutput();
      if (!process.Ended()) {
        ++i;
        continue;
      }
      size_t index = running[i].index;
      CollectCase(run, index, process);
      PrintCase(run.suite.cases[index], run.folders[index]);
      // The result is already collected and printed, so the slot is given up here even when the
      // group is not yet gone.
      if (!process.EndGroup(now)) leftovers.push_back(std::move(running[i].process));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      outputs.erase(outputs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::erase_if(leftovers, [&](const auto& process) { return process->EndGroup(now); });
  }
}

// One case at once for each CPU the process may run on (its affinity, as taskset sets it).
int DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails when the system's CPU mask does not fit in cpu_set_t; the fallback below may
  // report 0 for unknown, hence the 1. The cap of 256 is also the most that --jobs takes.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return std::min(CPU_COUNT(&set), 256);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

// On false, `cases` may already hold the files of earlier paths.
bool FindCaseFiles(const std::vector<std::string>& paths, std::vector<FoundCase>* cases,
                   std::string* error) {
  // Keeps the file with the name so that a clash can show both. Names must differ because each
  // case's artefacts folder is built from its name.
  std::map<std::string, std::string> byName;
  std::set<std::string> files;  // each found once, by its real path
  for (const std::string& path : paths) {
    std::error_code code;
    fs::file_status status = fs::status(path, code);
    if (code || !fs::exists(status)) {
      *error = path + ": no such file or folder";
      return false;
    }
    std::vector<FoundCase> found;
    if (fs::is_directory(status)) {
      fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied,
                                          code);
      for (; !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
        std::string leaf = it->path().filename().string();
        if (it->is_directory(code)) {
          // Goldens and hidden folders hold no cases.
          if (leaf.starts_with(".") || EndsWith(leaf, ".case-goldens"))
            it.disable_recursion_pending();
          continue;
        }
        if (!EndsWith(leaf, kCaseFileEnding) || leaf.starts_with(".")) continue;
        // The name depends on the path given: tests/levels/two.case.lua is "levels/two" under
        // `tests` but "two" under `tests/levels`.
        std::string relative = it->path().lexically_relative(path).generic_string();
        found.push_back({it->path().generic_string(), WithoutEnding(relative)});
      }
      // The walk ends at its first error, which is reported here so that a partial list is not
      // taken for the whole.
      if (code) {
        *error = path + ": " + code.message();
        return false;
      }
    } else {
      std::string leaf = fs::path(path).filename().string();
      if (!EndsWith(leaf, kCaseFileEnding)) {
        *error = path + ": a case file's name ends in " + kCaseFileEnding;
        return false;
      }
      found.push_back({path, WithoutEnding(leaf)});
    }
    for (FoundCase& one : found) {
      // A file under two paths given (as `test . sub`) runs once, by the name found first.
      std::string real = fs::weakly_canonical(one.file, code).string();
      if (code) real = one.file;
      // Tested before the name, or a file found twice under one name would be reported as two
      // cases sharing it.
      if (!files.insert(real).second) continue;
      auto [at, added] = byName.emplace(one.name, one.file);
      if (!added) {
        *error = "two cases are named " + one.name + ": " + at->second + " and " + one.file;
        return false;
      }
      cases->push_back(std::move(one));
    }
  }
  // A folder walk has no set order; sorting gives machines with the same files the same list,
  // which the shards rely on.
  std::sort(cases->begin(), cases->end(),
            [](const FoundCase& a, const FoundCase& b) { return a.name < b.name; });
  return true;
}

// Needs 1 <= index <= count. Shard 2 of 3 over seven cases starts at i = 1 and steps by 3, which
// takes the second and fifth; the three shards together hold each case once.
std::vector<FoundCase> ShardOf(const std::vector<FoundCase>& cases, int index, int count) {
  std::vector<FoundCase> shard;
  for (size_t i = static_cast<size_t>(index - 1); i < cases.size(); i += static_cast<size_t>(count))
    shard.push_back(cases[i]);
  return shard;
}

int RunTestCommand(const TestCommand& command) {
  auto started = std::chrono::steady_clock::now();
  std::vector<std::string> paths = command.paths;
  if (paths.empty()) paths.push_back("tests");

  std::vector<FoundCase> found;
  std::string error;
  if (!FindCaseFiles(paths, &found, &error)) {
    std::fprintf(stderr, "tarnwick-host test: %s\n", error.c_str());
    return 2;
  }
  std::vector<FoundCase> chosen;
  for (const FoundCase& one : found)
    if (command.filter.empty() || one.name.find(command.filter) != std::string::npos)
      chosen.push_back(one);
  if (chosen.empty()) {
    // A CI line whose folder or filter names no case checks nothing: that is not a pass.
    std::string where;
    for (const std::string& path : paths) where += (where.empty() ? "" : ", ") + path;
    std::fprintf(stderr, "tarnwick-host test: no case (*%s) under %s%s%s\n", kCaseFileEnding,
                 where.c_str(), command.filter.empty() ? "" : " whose name holds ",
                 command.filter.c_str());
    return 2;
  }
  // Shards split what the filter left, so machines sharing a suite need the same filter. An empty
  // shard, such as 5/8 of three cases, is no error here, as the test for no cases came before.
  chosen = ShardOf(chosen, command.shardIndex, command.shardCount);

  SuiteRun run{command, {}, {}, {}, 0};
  run.suite.started = LocalTime();
  bool broken = false;
  for (const FoundCase& one : chosen) {
    CaseSpec spec;
    // Reading goes on after a bad file, so one attempt reports all of them.
    if (!ReadCaseFile(one.file, &spec, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      broken = true;
      continue;
    }
    spec.name = one.name;
    CaseResult result;
    result.name = one.name;
    result.file = one.file;
    if (!spec.skip.empty()) {
      result.status = CaseStatus::kSkipped;
      result.skipReason = spec.skip;
    }
    run.specs.push_back(std::move(spec));
    run.folders.push_back(command.artefacts + "/" + one.name);
    run.suite.cases.push_back(std::move(result));
  }
  if (broken) {
    std::fprintf(stderr, "tarnwick-host test: no case ran: a case file does not read\n");
    return 2;
  }
  if (!PrepareSuiteFiles(command, paths, found, run.specs, run.folders)) return 2;

  int jobs = command.jobs > 0 ? command.jobs : DefaultJobs();
  if (!command.updateGiven && command.update == UpdateMode::kNone)
    std::printf(
        "CI is set: goldens are not written (--update none), a missing one fails; "
        "--update missing writes new ones\n");
  if (command.shardCount > 1)
    std::printf("shard %d/%d: %zu of %zu cases\n", command.shardIndex, command.shardCount,
                run.specs.size(), found.size());
  std::fflush(stdout);
  // Lives until the return, so a signal that comes while the reports are written still decides the
  // exit status.
  SuiteStopSignals stop;
  RunCases(run, jobs, stop);
  run.suite.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  SuiteCounts counts = CountCases(run.suite);
  std::string wrote =
      counts.wrote > 0 ? ", " + std::to_string(counts.wrote) + " wrote goldens (not passed)" : "";
  std::printf("%d passed, %d failed, %d skipped%s (%s)\n", counts.passed,
              counts.failures + counts.errors, counts.skipped, wrote.c_str(),
              Seconds(run.suite.seconds).c_str());
  std::vector<std::string> unnamed;
  for (size_t i = 0; i < run.specs.size(); ++i)
    for (std::string& file : UnnamedGoldens(run.specs[i].goldens, run.suite.cases[i]))
      unnamed.push_back(std::move(file));
  if (!unnamed.empty()) {
    std::string list;
    for (const std::string& file : unnamed) list += (list.empty() ? "" : ", ") + file;
    std::printf("%zu golden%s no check names (left as they are): %s\n", unnamed.size(),
                unnamed.size() == 1 ? "" : "s", list.c_str());
  }
  std::fflush(stdout);

  // Cases that only wrote goldens do not fail the suite: 3 passed and 2 wrote gives 0.
  int status = counts.failures + counts.errors > 0 ? 1 : 0;
  if (!command.junit.empty()) {
    if (WriteJUnit(run.suite, command.junit, &error)) {
      std::printf("JUnit XML: %s\n", command.junit.c_str());
    } else {
      std::fprintf(stderr, "tarnwick-host test: %s\n", error.c_str());
      status = std::max(status, 1);
    }
  }
  if (!command.report.empty()) {
    if (WriteHtmlReport(run.suite, command.report, &error)) {
      std::printf("report: %s/index.html\n", command.report.c_str());
    } else {
      std::fprintf(stderr, "tarnwick-host test: %s\n", error.c_str());
      status = std::max(status, 1);
    }
  }
  // A stop outranks failures: SIGTERM, signal 15, gives 143 even when cases failed.
  return stop.Signal() != 0 ? kExitSignalBase + stop.Signal() : status;
}

}  // namespace runner
