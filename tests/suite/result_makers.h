// Check and case results in one line, for the reports' tests.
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

// A case of the suite's folder "cases", its file named after it.
inline runner::CaseResult MakeCase(const std::string& name, runner::CaseStatus status,
                                   double seconds) {
  runner::CaseResult result;
  result.name = name;
  result.file = "cases/" + name + ".case.lua";
  result.status = status;
  result.seconds = seconds;
  return result;
}

}  // namespace test
