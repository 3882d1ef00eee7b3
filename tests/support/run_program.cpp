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

}  // namespace test
