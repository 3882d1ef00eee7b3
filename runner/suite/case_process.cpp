// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/case_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runner/suite/case_group.h"

namespace runner {
namespace {

// Runs one child process as the leader of its own group, gathers its output through a non-blocking
// pipe, and ends the group with SIGTERM, then SIGKILL. Start comes first; Output(), EndSignal()
// and NextDeadline() then say what a poll loop should wait for, and Read, EnforceTimeout and Reap
// do the work. Once Reap has set ended_, EndGroup is repeated until it returns true. terminated_
// and killed_ stay at time_point::max() until their step is taken, and the deadlines are computed
// from them.
constexpr size_t kKeptOutput = 256 * 1024;

}  // namespace

CaseProcess::~CaseProcess() {
  if (pid_ > 0 && !ended_) {
    // The negative id addresses the whole group. The leader is not reaped yet, so the id cannot
    // have passed to another process.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ended_ = true;
  }
  if (pid_ > 0 && !groupEnded_) SignalGroup(SIGKILL);
  if (output_ >= 0) close(output_);
  if (pidfd_ >= 0) close(pidfd_);
}

bool CaseProcess::Start(const std::vector<std::string>& argv, double timeoutSeconds,
                        std::string* error) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    *error = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  started_ = Clock::now();
  pid_ = StartGroupLeader(argv, pipe[1], error);
  // While this process held the write end, Read would never see the end of the output.
  close(pipe[1]);
  if (pid_ < 0) {
    close(pipe[0]);
    return false;
  }
  output_ = pipe[0];
  // Through syscall(): the C library's header declares pidfd_open without C linkage for C++.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));  // close-on-exec
  fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
  timeout_ = started_ + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  return true;
}

bool CaseProcess::Read() {
  if (output_ < 0) return false;
  char buffer[16384];
  while (true) {
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n > 0) {
      text_.append(buffer, static_cast<size_t>(n));
      // Cutting only past 512 KB, back to 256 KB, spares moving the text on each read.
      if (text_.size() > 2 * kKeptOutput) text_.erase(0, text_.size() - kKeptOutput);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The pipe is empty but still open. End of file and other errors fall through and close it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    close(output_);
    output_ = -1;
    if (text_.size() > kKeptOutput) text_.erase(0, text_.size() - kKeptOutput);
    return false;
  }
}

void CaseProcess::SignalGroup(int signal) {
  if (pid_ <= 0) return;
  // Once the leader is reaped, its id may in time go to another process: the group is looked
  // for first.
  if (ended_ && GroupGone(pid_)) {
    groupEnded_ = true;
    return;
  }
  kill(-pid_, signal);
}

void CaseProcess::Terminate(Clock::time_point now) {
  if (terminated_ != Clock::time_point::max()) return;
  terminated_ = now;
  SignalGroup(SIGTERM);
}

void CaseProcess::Kill(Clock::time_point now) {
  if (killed_ != Clock::time_point::max()) return;
  // Marks SIGTERM as done, so that a later Terminate sends nothing after SIGKILL.
  if (terminated_ == Clock::time_point::max()) terminated_ = now;
  killed_ = now;
  SignalGroup(SIGKILL);
}

void CaseProcess::EnforceTimeout(Clock::time_point now) {
  if (pid_ <= 0 || groupEnded_) return;
  if (!ended_ && terminated_ == Clock::time_point::max() && now >= timeout_) {
    timedOut_ = true;
    Terminate(now);
  }
  // With a timeout of 10 s, SIGTERM goes out at 10 s and SIGKILL at 15 s.
  if (terminated_ != Clock::time_point::max() && now >= terminated_ + kGroupGrace) Kill(now);
}

CaseProcess::Clock::time_point CaseProcess::NextDeadline() const {
  if (pid_ <= 0 || groupEnded_) return Clock::time_point::max();
  // After SIGKILL the next event is EndGroup giving up on the group.
  if (killed_ != Clock::time_point::max()) return killed_ + kGroupGrace;
  if (terminated_ != Clock::time_point::max()) return terminated_ + kGroupGrace;
  return ended_ ? Clock::time_point::max() : timeout_;
}

void CaseProcess::Stop(Clock::time_point now) {
  if (ended_ || terminated_ != Clock::time_point::max()) return;
  stopped_ = true;
  Terminate(now);
}

bool CaseProcess::EndGroup(Clock::time_point now) {
  if (!ended_) return false;
  if (groupEnded_ || GroupGone(pid_)) return groupEnded_ = true;
  // Does nothing if SIGTERM was sent before, so the grace runs from that first signal.
  Terminate(now);
  EnforceTimeout(now);
  // What is left a grace after SIGKILL cannot be ended from here.
  if (killed_ != Clock::time_point::max() && now >= killed_ + kGroupGrace) groupEnded_ = true;
  return groupEnded_;
}

void CaseProcess::CloseOutput() {
  if (output_ < 0) return;
  Read();
  if (output_ >= 0) {
    close(output_);
    output_ = -1;
  }
}

bool CaseProcess::Reap(bool wait) {
  // A reaped id must not be waited for again.
  if (ended_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (done != pid_) return false;
  ended_ = true;
  seconds_ = std::chrono::duration<double>(Clock::now() - started_).count();
  // A process ended by SIGKILL (9) gives 137.
  status_ = WIFEXITED(status)     ? WEXITSTATUS(status)
            : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                  : -1;
  return true;
}

}  // namespace runner
