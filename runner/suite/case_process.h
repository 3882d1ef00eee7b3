// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The processes that run test cases: each case runs in a tarnwick-host of its own (the plug-in's
// state is process-wide), its standard output and error read through one pipe while it runs, and
// stopped when its time is up (SIGTERM, so that it writes what it has; SIGKILL when it does not
// end after that).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace runner {

class CaseProcess {
 public:
  using Clock = std::chrono::steady_clock;

  CaseProcess() = default;
  ~CaseProcess();  // a process still running is killed
  CaseProcess(const CaseProcess&) = delete;
  CaseProcess& operator=(const CaseProcess&) = delete;

  // Starts `argv[0]` with the arguments; false with a message.
  bool Start(const std::vector<std::string>& argv, double timeoutSeconds, std::string* error);
  // The pipe to poll while it runs (-1 once its output ended).
  int Output() const { return output_; }
  // Reads what the pipe holds now; false once the output ended.
  bool Read();
  // Sends SIGTERM when the time is up, SIGKILL when it still runs some seconds later.
  void EnforceTimeout(Clock::time_point now);
  // When EnforceTimeout next has something to do.
  Clock::time_point NextDeadline() const { return deadline_; }
  // Reaps the process: true when it has ended (Status() then holds it). `wait` waits for it.
  bool Reap(bool wait);
  // Stops reading: what the pipe holds now is read, and it is closed. For a process that has
  // ended while another (one it started) still holds the pipe open.
  void CloseOutput();
  bool Ended() const { return ended_; }

  // The exit status, 128 + n for a process ended by signal n.
  int Status() const { return status_; }
  bool TimedOut() const { return timedOut_; }
  double Seconds() const { return seconds_; }
  // What it wrote, the last 256 KB of it.
  const std::string& Text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  Clock::time_point started_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool terminated_ = false;
  bool timedOut_ = false;
  bool ended_ = false;
  int status_ = -1;
  double seconds_ = 0;
  std::string text_;
};

}  // namespace runner
