// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/results.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace runner {

// Sums up the records of a run for the reports: how cases ended, which files their checks left,
// and which goldens were written or belong to no check. Everything is worked out afresh from the
// records passed in, and nothing is stored or changed. A failed case is split into error or
// failure by the kind of its failed checks, and both the counting and the search for unnamed
// goldens rest on that split.
bool IsError(const CaseResult& result) {
  // The status decides first: a failed "run" check counts only in a case that is marked failed.
  if (result.status != CaseStatus::kFailed) return false;
  for (const CheckResult& check : result.checks)
    if (check.kind == "run" && !check.passed) return true;
  // A failed case without checks, or with failed checks of other kinds only, ends here and so
  // counts as a failure.
  return false;
}

std::vector<Artefact> FilesOf(const CheckResult& check) {
  std::vector<Artefact> files;
  // Drops empty paths, so the list has entries just for files the check names: with only `actual`
  // and `diff` set, it is "actual", "diff".
  auto add = [&](const std::string& label, const std::string& path) {
    if (!path.empty()) files.push_back({label, path});
  };
  add("expected", check.expected);
  add("actual", check.actual);
  add("diff", check.diff);
  add("waveform", check.waveform);
  add("frame before", check.frameBefore);
  add("frame at", check.frameAt);
  for (const Artefact& artefact : check.more) add(artefact.label, artefact.path);
  return files;
}

// Looks for a written golden and never at `passed`, so the caller must have ruled out failed
// checks before. One written golden among many compared ones is enough for kWrote; an empty list
// gives kPassed.
CaseStatus StatusOfPassing(const std::vector<CheckResult>& checks) {
  for (const CheckResult& check : checks)
    if (WroteGolden(check)) return CaseStatus::kWrote;
  return CaseStatus::kPassed;
}

// An entry is the golden's path, or the check's title when it has no path, with `written` in
// brackets: "shots/a.png" and "new" give "shots/a.png (new)".
std::vector<std::string> WrittenGoldens(const CaseResult& result) {
  std::vector<std::string> goldens;
  for (const CheckResult& check : result.checks)
    if (WroteGolden(check))
      goldens.push_back((check.golden.empty() ? CheckTitle(check) : check.golden) + " (" +
                        check.written + ")");
  return goldens;
}

// A case raises one counter only, which keeps Total() equal to the number of cases. One passed
// case, one that wrote a golden, one with a failed "frame" check and one with a failed "run" check
// give passed, wrote, failures and errors of 1 each.
SuiteCounts CountCases(const SuiteResult& suite) {
  SuiteCounts counts;
  for (const CaseResult& result : suite.cases) {
    switch (result.status) {
      case CaseStatus::kPassed:
        ++counts.passed;
        break;
      case CaseStatus::kSkipped:
        ++counts.skipped;
        break;
      case CaseStatus::kWrote:
        ++counts.wrote;
        break;
      case CaseStatus::kFailed:
        // The conditional yields the counter itself and not a copy, so the increment lands in
        // `counts`.
        ++(IsError(result) ? counts.errors : counts.failures);
        break;
    }
  }
  return counts;
}

// Collects the file names the checks account for, then lists the regular files directly in
// `folder` that are not among them. Subfolders are not entered, and names starting with a dot are
// passed over.
std::vector<std::string> UnnamedGoldens(const std::string& folder, const CaseResult& result) {
  namespace fs = std::filesystem;
  std::vector<std::string> unnamed;
  if (folder.empty() || result.status == CaseStatus::kSkipped || IsError(result)) return unnamed;
  std::set<std::string> named = {"trace.txt"};
  for (const CheckResult& check : result.checks) {
    // Only the last part of the path is kept, because the entries below are matched by file name
    // alone.
    if (!check.golden.empty()) named.insert(fs::path(check.golden).filename().string());
    // The check's own name accounts for a file even when `golden` is empty: a frame check "menu"
    // covers menu.png, a sound check "menu" covers menu.wav.
    if (check.kind == "frame") named.insert(check.name + ".png");
    if (check.kind == "sound") named.insert(check.name + ".wav");
  }
  std::error_code code;
  // The error code takes the place of exceptions: a folder that is missing or cannot be opened
  // gives an empty list, and an error on the way ends the loop with the files found so far.
  for (fs::directory_iterator it(folder, code); !code && it != fs::directory_iterator();
       it.increment(code)) {
    std::string leaf = it->path().filename().string();
    // When is_regular_file fails it sets `code`, but increment overwrites that before the loop
    // tests it, so one unreadable entry is skipped without ending the search.
    if (leaf.starts_with(".") || named.count(leaf) != 0 || !it->is_regular_file(code)) continue;
    unnamed.push_back(it->path().generic_string());
  }
  // Directory iteration has no defined order; sorting keeps the list the same from run to run.
  std::sort(unnamed.begin(), unnamed.end());
  return unnamed;
}

std::string SuiteName(const SuiteResult& suite) {
  return suite.name.empty() ? "tarnwick-host test" : suite.name;
}

}  // namespace runner
