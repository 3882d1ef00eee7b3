// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The options of the test command that take a value, in one table: ParseTestCommand reads them,
// and the plan of the suite's files (suite_files.h) takes every one that names a file from it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runner/run/command_line.h"
#include "runner/suite/test_command.h"

namespace runner {

// One option: its names, what it does with the value (false with the message to print after the
// option's name), and for an option that names a file, what it is and where the command keeps it.
struct TestOption {
  const char* name;
  const char* alias;
  std::function<bool(TestCommand*, const std::string& value, std::string* why)> take;
  FileRole role = FileRole::kNone;
  std::string (*path)(const TestCommand&) = nullptr;
};

const std::vector<TestOption>& TestOptions();

}  // namespace runner
