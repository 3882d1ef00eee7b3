// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/check_result.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runner/sys/files.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

constexpr char kHeader[] = "tarnwick checks 1";

// A value on one line: line breaks and tabs become spaces.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return line;
}

}  // namespace

std::string CheckTitle(const CheckResult& check) {
  return check.name.empty() ? check.kind : check.kind + " " + check.name;
}

bool WriteCheckResults(const std::string& path, const std::vector<CheckResult>& checks,
                       std::string* error) {
  std::ostringstream text;
  text << kHeader << "\n";
  auto field = [&](const char* key, const std::string& value) {
    if (!value.empty()) text << key << " " << OneLine(value) << "\n";
  };
  for (const CheckResult& check : checks) {
    text << "check " << OneLine(check.kind) << "\n";
    field("name", check.name);
    text << "passed " << (check.passed ? 1 : 0) << "\n";
    field("message", check.message);
    field("expected", check.expected);
    field("actual", check.actual);
    field("diff", check.diff);
    field("waveform", check.waveform);
    if (check.firstDifferenceSeconds >= 0) {
      char seconds[48];
      std::snprintf(seconds, sizeof seconds, "%.9f", check.firstDifferenceSeconds);
      text << "first-difference " << seconds << "\n";
    }
    if (check.firstDivergentPass >= 0) text << "first-pass " << check.firstDivergentPass << "\n";
    field("frame-before", check.frameBefore);
    field("frame-at", check.frameAt);
    field("written", check.written);
    field("golden", check.golden);
    for (const Artefact& artefact : check.more)
      text << "file " << OneLine(artefact.label) << "\t" << OneLine(artefact.path) << "\n";
  }
  return WriteFileWhole(path, text.str(), error);
}

bool ReadCheckResults(const std::string& path, std::vector<CheckResult>* checks,
                      std::string* error) {
  checks->clear();
  return ReadLinesAfterHeader(
      path, kHeader, "not a results file",
      [&](const std::string& line) -> std::string {
        size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "check") {
          checks->push_back(CheckResult{});
          checks->back().kind = value;
          return "";
        }
        if (checks->empty()) return "a field before the first check";
        CheckResult& check = checks->back();
        if (key == "name") {
          check.name = value;
        } else if (key == "passed") {
          check.passed = value == "1";
        } else if (key == "message") {
          check.message = value;
        } else if (key == "expected") {
          check.expected = value;
        } else if (key == "actual") {
          check.actual = value;
        } else if (key == "diff") {
          check.diff = value;
        } else if (key == "waveform") {
          check.waveform = value;
        } else if (key == "first-difference") {
          check.firstDifferenceSeconds = std::strtod(value.c_str(), nullptr);
        } else if (key == "first-pass") {
          check.firstDivergentPass = std::strtoll(value.c_str(), nullptr, 10);
        } else if (key == "frame-before") {
          check.frameBefore = value;
        } else if (key == "frame-at") {
          check.frameAt = value;
        } else if (key == "written") {
          check.written = value;
        } else if (key == "golden") {
          check.golden = value;
        } else if (key == "file") {
          size_t tab = value.find('\t');
          if (tab == std::string::npos) return "a file without its label";
          check.more.push_back({value.substr(0, tab), value.substr(tab + 1)});
        } else {
          return "unknown field '" + key + "'";
        }
        return "";
      },
      error);
}

}  // namespace runner
