// tarnwick-host running in the background for a test: its standard output and error read line
// by line, signals sent to it, and its end awaited, each with a deadline (test::kWaitSeconds from
// the call, see wait.h). The process is killed when the object goes while it still runs.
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

namespace test {

class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts tarnwick-host with the arguments; `environment` entries ("NAME=value") are added to
  // the test's own environment.
  bool Start(const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {});
  // Reads lines until one starts with `prefix` (true), the output ends or the deadline passes
  // (false). Every line read is kept; `found` receives the line.
  bool WaitForLine(const std::string& prefix, std::string* found = nullptr);
  void Signal(int signal);
  // Waits for the end: the exit status, 128 + n for a process ended by signal n, or -1 when it
  // did not end before the deadline.
  int Wait();
  // After Wait: whether the process was ended by a signal (Wait then gave 128 + n) rather than
  // exiting.
  bool EndedBySignal() const { return signaled_; }
  // Everything the process wrote so far.
  std::string Output() const;
  // The process id while it runs (-1 before Start and after Wait).
  pid_t Pid() const { return pid_; }

 private:
  bool ReadLine(int timeoutMs);

  pid_t pid_ = -1;
  int output_ = -1;
  std::vector<std::string> lines_;
  std::string partial_;
  size_t checked_ = 0;
  bool ended_ = false;  // the output reached its end
  bool signaled_ = false;
};

}  // namespace test
