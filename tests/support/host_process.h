// tarnwick-host running a script in the background, its standard output and error read line by
// line, for tests that act on the script's windows while it runs (tests/x11/). Waits end when
// the line comes, when the program closes its output, or at the deadline.
//
//   test::HostProcess host;
//   ASSERT_TRUE(host.Start({script, "100", "100"}));
//   ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
//   ...
//   EXPECT_EQ(host.Wait(), 0) << host.Output();
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace test {

class HostProcess {
 public:
  HostProcess() = default;
  // Ends the program (SIGTERM) when it still runs.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts tarnwick-host with the given arguments; false when it could not be started.
  bool Start(const std::vector<std::string>& arguments);

  // Reads lines until one starts with `prefix` (true, the line in `found`) or the deadline passes
  // or the output ends (false). Lines are looked at once: each wait starts after the line the
  // previous one found. Every line read is kept for Output().
  bool WaitForLine(const std::string& prefix, std::string* found = nullptr,
                   WaitClock::time_point deadline = Deadline());

  // Reads the output to its end and waits for the program to end, at most until the deadline
  // (then it is killed). Its exit status; -1 when it did not exit normally.
  int Wait(WaitClock::time_point deadline = Deadline());

  // Everything the program printed so far, one line after another.
  std::string Output() const;

 private:
  bool ReadLine(WaitClock::time_point deadline);

  pid_t pid_ = -1;
  int output_ = -1;
  std::vector<std::string> lines_;
  std::string partial_;
  size_t checked_ = 0;
};

}  // namespace test
