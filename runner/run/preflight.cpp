// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/preflight.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runner/media/movie.h"
#include "runner/media/movie_formats.h"
#include "runner/run/command_line.h"
#include "runner/session/golden.h"
#include "runner/sys/files.h"
#include "runner/sys/messages.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

// A file that cannot be opened or is shorter than eight bytes fails the read, and so counts as no
// PNG.
bool IsPng(const std::string& path) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char start[8] = {};
  std::ifstream file(path, std::ios::binary);
  return file.read(reinterpret_cast<char*>(start), sizeof start) &&
         std::memcmp(start, kSignature, sizeof start) == 0;
}

int CheckContents(const RunnerOptions& options) {
  if (!options.moviePath.empty()) {
    // An empty answer means accepted. The path is asked about before the size, so a refused path
    // is reported under --movie and not under --movie-size.
    std::string why = WhyMovieRefused(options.moviePath);
    if (!why.empty()) {
      Report("--movie %s: %s", options.moviePath.c_str(), why.c_str());
      return kExitBadCommand;
    }
    why = WhyMovieSizeRefused(options.moviePath, options.movieWidth, options.movieHeight);
    if (!why.empty()) {
      Report("--movie-size %dx%d: %s", options.movieWidth, options.movieHeight, why.c_str());
      return kExitBadCommand;
    }
  }
  // A slip of the order of arguments must not turn a script into a session. Only a file that
  // would be replaced is read: a pipe or a descriptor's file is written in place, never over.
  if (!options.recordPath.empty() && IsRegularFile(options.recordPath) &&
      NamedDescriptor(options.recordPath) < 0 && !IsSessionFile(options.recordPath)) {
    Report("--record %s: the file exists and is no session file; it is not written over",
           options.recordPath.c_str());
    return kExitBadCommand;
  }
  return kExitOk;
}

// Reads the session, then the golden, each only when its path is given. A failure at the golden
// comes after the session is filled in, so `inputs` is complete only on kExitOk.
int ReadInputs(const RunnerOptions& options, RunInputs* inputs) {
  if (!options.replayPath.empty()) {
    std::string why;
    if (!ReadSession(options.replayPath, &inputs->session, &why)) {
      Report("--replay %s", why.c_str());
      return kExitBadCommand;
    }
  }
  if (!options.expectPath.empty()) {
    const std::string& path = options.expectPath;
    // Asked first because errno then gives the reason, such as a missing file; IsPng could only
    // say no.
    if (access(path.c_str(), R_OK) != 0) {
      Report("--expect-screenshot %s: %s", path.c_str(), std::strerror(errno));
      return kExitBadCommand;
    }
    bool hasAlpha = false;
    std::string why;
    // A readable folder passes access(), so it is ruled out here. The signature decides, not the
    // name: a JPEG named shot.png is refused.
    if (IsDirectory(path) || !IsPng(path)) {
      Report("--expect-screenshot %s: not a PNG file", path.c_str());
      return kExitBadCommand;
    }
    if (!LoadImageFile(path, &inputs->golden, &hasAlpha, &why)) {
      Report("--expect-screenshot %s", why.c_str());
      return kExitBadCommand;
    }
  }
  return kExitOk;
}

}  // namespace

void PlanGoldens(const RunChecks& checks, const std::string& folder, UpdateMode update,
                 const std::string& owner, FilePlan* plan) {
  // With the owner "of intro" an entry reads "the golden title.png of intro"; an empty owner adds
  // nothing, not even the space.
  std::string whose = owner.empty() ? "" : " " + owner;
  std::vector<std::string> names;
  for (const FrameCheckpoint& frame : checks.frames) names.push_back(frame.name + ".png");
  if (!checks.sound.empty()) names.push_back(checks.sound + ".wav");
  if (checks.trace) names.push_back("trace.txt");
  for (const std::string& name : names) {
    std::string golden = JoinPath(folder, name);
    bool there = Exists(golden);
    // A golden that exists is entered as an input, and one that the update mode writes as an
    // output. One that is both is entered twice under the same path, hence updatesInput; one that
    // is missing and not to be written gets neither entry.
    if (there) plan->Input("the golden " + name + whose, golden);
    OutputFileRules rules;
    rules.updatesInput = true;
    if (WritesGolden(update, there, false))
      plan->OutputFile("the golden " + name + whose, golden, rules);
  }
  // After the goldens, so that an output over one is named as that golden.
  plan->InputFolder("the goldens' folder" + whose, folder);
}

void PlanRunFiles(const RunnerOptions& options, FilePlan* plan) {
  bool caseRun = options.checks.caseRun;
  plan->Input(caseRun ? "the case's script" : "the script", options.scriptPath);
  for (const FileOption& option : RunFileOptions()) {
    std::string path = option.path(options);
    // A case run's session comes from its case file, not from --replay.
    std::string what = caseRun && path == options.replayPath ? "the case's session" : option.name;
    OutputFileRules file;
    file.extensions = option.extensions;
    OutputFolderRules folder;
    // The artefacts' folder is made by the first check that fails; the test command puts the
    // case's results file in it.
    folder.makeFolders = true;
    folder.shared = true;
    switch (option.role) {
      case FileRole::kNone:
        break;
      case FileRole::kInput:
        plan->Input(what, path);
        break;
      case FileRole::kOutputFile:
        plan->OutputFile(option.name, path, file);
        break;
      case FileRole::kOutputFolder:
        plan->OutputFolder(option.name, path, folder);
        break;
      case FileRole::kOutputFileOrFolder:
        // "shots/" is a folder even before it exists, while "shots" is one only when a folder of
        // that name is there. The test for empty comes first because back() on an empty string is
        // undefined.
        if (!path.empty() && (path.back() == '/' || IsDirectory(path)))
          plan->OutputFolder(option.name, path);
        else
          plan->OutputFile(option.name, path, file);
        break;
    }
  }
  // This image has no option of its own, so the loop above does not enter it; its path is worked
  // out from two others.
  if (!options.expectPath.empty())
    plan->OutputFile("the difference image of --expect-screenshot",
                     DifferencePath(options.screenshotPath, options.expectPath));
  if (caseRun) {
    PlanGoldens(options.checks, options.checks.goldens, options.checks.update, "", plan);
  } else {
    // The folder of tarnwick.expect_frame's goldens, when the script has one.
    std::string goldens = Stem(options.scriptPath) + ".goldens";
    if (IsDirectory(goldens)) plan->InputFolder("the goldens' folder", goldens);
  }
}

int Preflight(const RunnerOptions& options, RunInputs* inputs) {
  // On Linux fopen with "r" succeeds on a folder, so the attempt to open the script below would
  // let one through.
  if (IsDirectory(options.scriptPath)) {
    Report("%s: is a folder, not a script", options.scriptPath.c_str());
    return kExitBadCommand;
  }
  FilePlan plan;
  PlanRunFiles(options, &plan);
  // The plan is checked before the session and the golden are read, so what it finds is reported
  // first.
  std::string why = plan.Check();
  if (!why.empty()) {
    Report("%s", why.c_str());
    return kExitBadCommand;
  }
  // A status other than zero ends the preflight here, so kExitOk has to stay 0.
  if (int status = CheckContents(options)) return status;
  if (int status = ReadInputs(options, inputs)) return status;
  // Opened only to learn whether it can be, and closed at once. A failure here gives kExitError,
  // not the kExitBadCommand of the checks above, and errno is still fopen's when it is reported.
  if (FILE* script = std::fopen(options.scriptPath.c_str(), "r")) {
    std::fclose(script);
    return kExitOk;
  }
  Report("%s: %s", options.scriptPath.c_str(), std::strerror(errno));
  return kExitError;
}

}  // namespace runner
