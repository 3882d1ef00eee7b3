// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// Stopping the test command from outside. While a SuiteStopSignals lives, SIGINT, SIGTERM and
// SIGHUP do not end the process: the signal is kept and a descriptor becomes readable, which the
// loop that runs the cases polls. The loop then stops every running case and starts no other; the
// command writes its summary, JUnit and report with the cases that ended and exits with 128 + the
// signal's number, as a plain run stopped by the signal does. A second signal does not wait for
// the cases' grace; a third ends the process at once (its cases end with it, case_group.h).
//
// Process-wide, as signals are; one at a time.
#pragma once

#include <string>

namespace runner {

class SuiteStopSignals {
 public:
  SuiteStopSignals();   // takes the three signals over
  ~SuiteStopSignals();  // gives them back
  SuiteStopSignals(const SuiteStopSignals&) = delete;
  SuiteStopSignals& operator=(const SuiteStopSignals&) = delete;

  // Readable once a signal came; Drain empties it.
  int Descriptor() const;
  void Drain() const;
  // The first signal taken (0: none) and how many came.
  int Signal() const;
  int Count() const;
};

// "SIGTERM" for SIGTERM.
std::string SignalName(int signal);

}  // namespace runner
