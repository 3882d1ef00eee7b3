// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/case_process.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace runner {
namespace {

constexpr size_t kKeptOutput = 256 * 1024;
// After SIGTERM a case has this long to write what it has and end before SIGKILL.
constexpr std::chrono::seconds kGrace{15};

}  // namespace

CaseProcess::~CaseProcess() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

bool CaseProcess::Start(const std::vector<std::string>& argv, double timeoutSeconds,
                        std::string* error) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    *error = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  started_ = Clock::now();
  int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe[1]);
  if (spawned != 0) {
    close(pipe[0]);
    pid_ = -1;
    *error = argv[0] + ": " + std::strerror(spawned);
    return false;
  }
  output_ = pipe[0];
  fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
  deadline_ = started_ + std::chrono::duration_cast<Clock::duration>(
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
      if (text_.size() > 2 * kKeptOutput) text_.erase(0, text_.size() - kKeptOutput);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    close(output_);
    output_ = -1;
    if (text_.size() > kKeptOutput) text_.erase(0, text_.size() - kKeptOutput);
    return false;
  }
}

void CaseProcess::EnforceTimeout(Clock::time_point now) {
  if (pid_ <= 0 || ended_ || now < deadline_) return;
  if (!terminated_) {
    timedOut_ = true;
    terminated_ = true;
    kill(pid_, SIGTERM);
    deadline_ = now + kGrace;
  } else {
    kill(pid_, SIGKILL);
    deadline_ = Clock::time_point::max();
  }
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
  if (ended_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (done != pid_) return false;
  ended_ = true;
  seconds_ = std::chrono::duration<double>(Clock::now() - started_).count();
  status_ = WIFEXITED(status)     ? WEXITSTATUS(status)
            : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                  : -1;
  return true;
}

}  // namespace runner
