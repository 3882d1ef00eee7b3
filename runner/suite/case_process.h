// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The processes that run test cases: each case runs in a tarnwick-host of its own (the plug-in's
// state is process-wide), the leader of a process group of its own (case_group.h), its standard
// output and error read through one pipe while it runs. Its whole group is ended when its time is
// up or the suite is stopped, and what is left of the group once the case process has ended:
// SIGTERM, so that it writes what it has, then SIGKILL when it has not ended after kGroupGrace.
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
  ~CaseProcess();  // a group still running is killed
  CaseProcess(const CaseProcess&) = delete;
  CaseProcess& operator=(const CaseProcess&) = delete;

  // Starts `argv[0]` with the arguments; false with a message.
  bool Start(const std::vector<std::string>& argv, double timeoutSeconds, std::string* error);
  // The pipe to poll while it runs (-1 once its output ended).
  int Output() const { return output_; }
  // A descriptor that polls readable once the process has ended, while a process it started
  // may still hold the pipe (-1 where the system has none).
  int EndSignal() const { return ended_ ? -1 : pidfd_; }
  // Reads what the pipe holds now; false once the output ended.
  bool Read();
  // Ends the group when the time is up (SIGTERM), and a group that got SIGTERM when it still
  // runs kGroupGrace later (SIGKILL).
  void EnforceTimeout(Clock::time_point now);
  // When EnforceTimeout next has something to do.
  Clock::time_point NextDeadline() const;
  // The suite is stopped: SIGTERM to the group now (unless its time ran out before), SIGKILL
  // after the grace.
  void Stop(Clock::time_point now);
  // SIGKILL to the group now (a second stop signal does not wait for the grace).
  void Kill(Clock::time_point now);
  // Reaps the process: true when it has ended (Status() then holds it). `wait` waits for it.
  bool Reap(bool wait);
  // Stops reading: what the pipe holds now is read, and it is closed. For a process that has
  // ended while another (one it started) still holds the pipe open.
  void CloseOutput();
  bool Ended() const { return ended_; }
  // Once the case process has ended: ends and reaps what it left in its group (SIGTERM now,
  // SIGKILL after the grace). True when nothing of the group is left, or what is left could not
  // be ended a grace after SIGKILL (a process another user's, or a zombie whose parent left the
  // group).
  bool EndGroup(Clock::time_point now);

  // The exit status, 128 + n for a process ended by signal n.
  int Status() const { return status_; }
  bool TimedOut() const { return timedOut_; }
  // Stopped by the suite's stop while it ran (a case whose time ran out first is not).
  bool Stopped() const { return stopped_; }
  double Seconds() const { return seconds_; }
  // What it wrote, the last 256 KB of it.
  const std::string& Text() const { return text_; }

 private:
  void Terminate(Clock::time_point now);
  // Sends the signal to the group; once the case process has ended, only to a group still there.
  void SignalGroup(int signal);

  pid_t pid_ = -1;  // also the group's id
  int output_ = -1;
  int pidfd_ = -1;
  Clock::time_point started_;
  Clock::time_point timeout_ = Clock::time_point::max();
  Clock::time_point terminated_ = Clock::time_point::max();  // when SIGTERM was sent
  Clock::time_point killed_ = Clock::time_point::max();      // when SIGKILL was sent
  bool timedOut_ = false;
  bool stopped_ = false;
  bool ended_ = false;
  bool groupEnded_ = false;
  int status_ = -1;
  double seconds_ = 0;
  std::string text_;
};

}  // namespace runner
