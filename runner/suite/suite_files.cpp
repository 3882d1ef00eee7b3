// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/suite_files.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "runner/run/preflight.h"
#include "runner/suite/test_options.h"
#include "runner/sys/file_plan.h"
#include "runner/sys/files.h"

namespace runner {
namespace {

// The report's folder holds this file, and the artefacts' folder this one, so that the runner
// writes only in folders it made.
constexpr char kReportMark[] = ".tarnwick-report";
constexpr char kResultsMark[] = ".tarnwick-results";
// The folder of the report's copies of pictures (html_report.cpp), which it empties.
constexpr char kReportFilesFolder[] = "report-files";

// The first part of a case's name ("levels" of "levels/two").
std::string FirstPart(const std::string& name) {
  return name.substr(0, name.find('/'));
}

// Every file the suite reads and writes, for the checks of sys/file_plan.h: the paths searched,
// the case files, their scripts, sessions and goldens, the plug-in; the report, the JUnit file,
// the artefacts' folder and the case folders in it there already, and the goldens the update
// mode may write.
void PlanSuiteFiles(const TestCommand& command, const std::vector<std::string>& paths,
                    const std::vector<FoundCase>& found, const std::vector<CaseSpec>& specs,
                    const std::vector<std::string>& folders, FilePlan* plan) {
  for (const std::string& path : paths)
    if (IsDirectory(path)) plan->SearchedFolder("the tests folder", path);
  // The cases that do not run this time keep their files too.
  std::set<std::string> running;
  for (const CaseSpec& spec : specs) running.insert(spec.file);
  for (const FoundCase& one : found) {
    if (running.count(one.file) != 0) continue;
    plan->Input("the case file", one.file);
    std::string stem = one.file.substr(0, one.file.size() - std::strlen(kCaseFileEnding));
    plan->InputFolder("the goldens' folder of case " + one.name, stem + ".case-goldens");
  }
  for (const CaseSpec& spec : specs) {
    std::string whose = "of case " + spec.name;
    plan->Input("the case file", spec.file);
    plan->Input("the script " + whose, spec.script);
    plan->Input("the session " + whose, spec.replay);
    RunChecks checks = spec.checks;
    checks.trace = checks.trace || command.trace;
    PlanGoldens(checks, spec.goldens, command.update, whose, plan);
  }
  int artefacts = -1;
  for (const TestOption& option : TestOptions()) {
    std::string path = option.path != nullptr ? option.path(command) : "";
    if (option.role == FileRole::kInput) {
      plan->Input(option.name, path);
    } else if (option.role == FileRole::kOutputFile) {
      OutputFileRules rules;
      rules.makeFolders = true;
      plan->OutputFile(option.name, path, rules);
    } else if (option.role == FileRole::kOutputFolder) {
      OutputFolderRules rules;
      rules.makeFolders = true;
      if (std::strcmp(option.name, "--report") == 0) {
        rules.marker = kReportMark;
        rules.entries = {kReportMark, "index.html", kReportFilesFolder};
        plan->OutputFolder(option.name, path, rules);
      } else {
        rules.marker = kResultsMark;
        rules.entriesMarker = kArtefactsMark;
        rules.entries = {kResultsMark};
        for (const CaseSpec& spec : specs) rules.entries.push_back(FirstPart(spec.name));
        artefacts = plan->OutputFolder(option.name, path, rules);
      }
    }
  }
  // The case folders there already must be the runner's; the others are made as each case starts.
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!Exists(folders[i])) continue;
    OutputFolderRules rules;
    rules.marker = kArtefactsMark;
    rules.partOf = artefacts;
    plan->OutputFolder("the artefacts' folder of case " + specs[i].name, folders[i], rules);
  }
}

}  // namespace

bool PrepareSuiteFiles(const TestCommand& command, const std::vector<std::string>& paths,
                       const std::vector<FoundCase>& found, const std::vector<CaseSpec>& specs,
                       const std::vector<std::string>& folders) {
  FilePlan plan;
  PlanSuiteFiles(command, paths, found, specs, folders, &plan);
  std::string why = plan.Check();
  if (why.empty() && !plan.Prepare(&why)) why = "cannot make the folders: " + why;
  if (why.empty()) return true;
  std::fprintf(stderr, "tarnwick-host test: %s\n", why.c_str());
  return false;
}

}  // namespace runner
