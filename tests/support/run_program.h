// Runs a program through the shell and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace test {

struct ProgramResult {
  int status;          // exit status, or -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

ProgramResult RunProgram(const std::string& command);
// tarnwick-host with the given arguments.
ProgramResult RunHost(const std::string& arguments);
std::vector<std::string> SplitLines(const std::string& text);
// The whole number a line of `text` gives after `label` and a tab ("early\t1234"); -1 when no
// line does.
long NumberAfter(const std::string& text, const std::string& label);

}  // namespace test
