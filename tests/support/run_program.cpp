/*
 * Runs shell commands for tests and picks results out of their text. RunHost builds on RunProgram,
 * and NumberAfter searches the lines that SplitLines cuts.
 */
#include "tests/support/run_program.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace test {

ProgramResult RunProgram(const std::string& command) {
  ProgramResult result{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  // A program ended by a signal has no exit status and gives -1, as does a failed popen.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProgramResult RunHost(const std::string& arguments) {
  return RunProgram(std::string(TARNWICK_HOST_PATH) + " " + arguments);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

long NumberAfter(const std::string& text, const std::string& label) {
  for (const std::string& line : SplitLines(text)) {
    if (line.compare(0, label.size() + 1, label + "\t") != 0) continue;
    size_t digits = label.size() + 1;
    // Requiring a digit first keeps std::stol from throwing on text; "early\t-5" is passed over
    // and the search goes on.
    if (digits >= line.size() || line[digits] < '0' || line[digits] > '9') continue;
    return std::stol(line.substr(digits));
  }
  return -1;
}

}  // namespace test
