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
#include "runner/session/golden.h"
#include "runner/sys/files.h"
#include "runner/sys/messages.h"

namespace runner {
namespace {

struct NamedPath {
  const char* option;
  std::string path;
};

bool IsPng(const std::string& path) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char start[8] = {};
  std::ifstream file(path, std::ios::binary);
  return file.read(reinterpret_cast<char*>(start), sizeof start) &&
         std::memcmp(start, kSignature, sizeof start) == 0;
}

// The files a movie writes: itself, or the fixed names of its folder. (The frames' own files
// are never over an input: a folder that holds one is refused.)
std::vector<std::string> MovieFiles(const std::string& path) {
  if (path.empty()) return {};
  if (path.back() != '/' && !IsDirectory(path)) return {path};
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return {JoinPath(folder, "sound.wav"), JoinPath(folder, "frames.txt")};
}

int CheckOutputs(const RunnerOptions& options) {
  struct Output {
    const char* option;
    const std::string& path;
    std::initializer_list<const char*> extensions;
  };
  const Output outputs[] = {{"--screenshot", options.screenshotPath, {"png", "jpg", "jpeg"}},
                            {"--wav", options.wavPath, {"wav"}},
                            {"--record", options.recordPath, {}}};
  for (const Output& output : outputs) {
    if (output.path.empty()) continue;
    std::string why = WhyNotWritable(output.path, output.extensions);
    if (!why.empty()) {
      Report("%s %s: %s", output.option, output.path.c_str(), why.c_str());
      return kExitBadCommand;
    }
  }
  if (!options.moviePath.empty()) {
    std::string why = CheckMoviePath(options.moviePath);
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
  // A slip of the order of arguments must not turn a script into a session.
  if (!options.recordPath.empty() && Exists(options.recordPath) &&
      !IsSessionFile(options.recordPath)) {
    Report("--record %s: the file exists and is no session file; it is not written over",
           options.recordPath.c_str());
    return kExitBadCommand;
  }
  return kExitOk;
}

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
    if (access(path.c_str(), R_OK) != 0) {
      Report("--expect-screenshot %s: %s", path.c_str(), std::strerror(errno));
      return kExitBadCommand;
    }
    bool hasAlpha = false;
    std::string why;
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

// No output over an input of the same run, nor over another output.
int CheckDistinct(const RunnerOptions& options) {
  std::vector<NamedPath> outputs = {{"--screenshot", options.screenshotPath},
                                    {"--wav", options.wavPath},
                                    {"--record", options.recordPath}};
  if (!options.expectPath.empty())
    outputs.push_back({"the difference image of --expect-screenshot",
                       DifferencePath(options.screenshotPath, options.expectPath)});
  for (std::string& file : MovieFiles(options.moviePath)) outputs.push_back({"--movie", file});
  const std::vector<NamedPath> inputs = {{"the script", options.scriptPath},
                                         {"--replay", options.replayPath},
                                         {"--expect-screenshot", options.expectPath}};
  for (size_t i = 0; i < outputs.size(); ++i) {
    const NamedPath& output = outputs[i];
    if (output.path.empty()) continue;
    for (const NamedPath& input : inputs) {
      if (input.path.empty() || !SamePlace(output.path, input.path)) continue;
      Report("%s %s is also %s: an output is never written over an input of the same run",
             output.option, output.path.c_str(), input.option);
      return kExitBadCommand;
    }
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (outputs[j].path.empty() || !SamePlace(output.path, outputs[j].path)) continue;
      Report("%s %s is also %s: two outputs of one run go to different files", output.option,
             output.path.c_str(), outputs[j].option);
      return kExitBadCommand;
    }
  }
  return kExitOk;
}

}  // namespace

int Preflight(const RunnerOptions& options, RunInputs* inputs) {
  if (IsDirectory(options.scriptPath)) {
    Report("%s: is a folder, not a script", options.scriptPath.c_str());
    return kExitBadCommand;
  }
  if (int status = CheckDistinct(options)) return status;
  if (int status = CheckOutputs(options)) return status;
  if (int status = ReadInputs(options, inputs)) return status;
  if (FILE* script = std::fopen(options.scriptPath.c_str(), "r")) {
    std::fclose(script);
    return kExitOk;
  }
  Report("%s: %s", options.scriptPath.c_str(), std::strerror(errno));
  return kExitError;
}

}  // namespace runner
