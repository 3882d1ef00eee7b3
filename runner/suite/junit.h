// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The suite's results as JUnit XML, the format CI systems read test results in.
#pragma once

#include <string>

#include "runner/suite/results.h"

namespace runner {

// Writes the results to `path` as one <testsuites> with one <testsuite> and a <testcase> per
// case, in the suite's order:
//   <testsuite name tests failures errors skipped time timestamp>
//     <testcase classname name file time>
//       <failure message type>  every failed check: its message and the files it left
//       <error message type>    instead, when a "run" check failed (see results.h)
//       <skipped message/>
//       <system-out>            the output, then a line [[ATTACHMENT|path]] for every file the
//                               case left, which some CI systems show beside the case
// The classname is the case's folder with dots for slashes ("levels/two" is "two" in class
// "levels"; a case at the top is in the class named after the suite). Times are in seconds;
// the timestamp is left out unless `started` is a date and time as XML Schema writes them.
// False with a message when the file cannot be written.
bool WriteJUnit(const SuiteResult& suite, const std::string& path, std::string* error);

}  // namespace runner
