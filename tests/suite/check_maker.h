// A check result in one line, for the reports' tests.
#pragma once

#include <string>

#include "runner/suite/results.h"

namespace test {

inline runner::CheckResult MakeCheck(const std::string& kind, const std::string& name, bool passed,
                                     const std::string& message = "") {
  runner::CheckResult check;
  check.kind = kind;
  check.name = name;
  check.passed = passed;
  check.message = message;
  return check;
}

}  // namespace test
