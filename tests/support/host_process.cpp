/*
 * Runs the host program as a child whose output and error share one pipe. ReadLine is the single
 * place that reads the pipe: it cuts the bytes into lines_, and both WaitForLine and Wait call it
 * until their deadline. Start comes first; once Wait has collected the exit status, pid_ is -1 and
 * signals are no longer sent.
 */
#include "tests/support/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/wait.h"

extern char** environ;

namespace test {

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Collecting the killed child keeps it from staying behind as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

bool HostProcess::Start(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
  int fds[2];
  // Close-on-exec drops the child's spare pipe ends, while the copies made as 1 and 2 stay open
  // because dup2 clears the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<std::string> args = {TARNWICK_HOST_PATH};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The given entries stand before the inherited ones, so a lookup that takes the first match, as
  // glibc's getenv does, finds them.
  std::vector<std::string> variables(environment);
  for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The test's own write end must go, or the read would never see the end of the output.
  close(fds[1]);
  output_ = fds[0];
  if (spawned != 0) pid_ = -1;
  return spawned == 0;
}

bool HostProcess::ReadLine(int timeoutMs) {
  while (true) {
    size_t newline = partial_.find('\n');
    if (newline != std::string::npos) {
      lines_.push_back(partial_.substr(0, newline));
      partial_.erase(0, newline + 1);
      return true;
    }
    // A timeout returns false without setting ended_, which is how Wait tells a process still
    // running from one that has finished writing.
    pollfd p = {output_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) {
      ended_ = true;
      if (partial_.empty()) return false;
      // Text after the last newline counts as a line of its own; the next call finds partial_
      // empty and returns false.
      lines_.push_back(partial_);
      partial_.clear();
      return true;
    }
    partial_.append(buffer, static_cast<size_t>(n));
  }
}

bool HostProcess::WaitForLine(const std::string& prefix, std::string* found) {
  WaitClock::time_point deadline = Deadline();
  // The search resumes after the last line looked at, so two waits for the same prefix need two
  // such lines.
  for (size_t i = checked_;; ++i) {
    while (i >= lines_.size())
      if (!ReadLine(MillisecondsLeft(deadline))) return false;
    checked_ = i + 1;
    if (lines_[i].rfind(prefix, 0) == 0) {
      if (found != nullptr) *found = lines_[i];
      return true;
    }
  }
}

void HostProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int HostProcess::Wait() {
  WaitClock::time_point deadline = Deadline();
  // Reading on also keeps the pipe from filling up, which would block the child before it could
  // exit.
  while (ReadLine(MillisecondsLeft(deadline))) {
  }
  // Still writing at the deadline: the process did not end.
  if (pid_ <= 0 || !ended_) return -1;
  // Its output ended with the process, so waiting for its exit takes a moment at most.
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  // The id may be reused once the child is collected, so it is forgotten before the destructor or
  // Signal could use it.
  pid_ = -1;
  signaled_ = WIFSIGNALED(status);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string HostProcess::Output() const {
  std::string all;
  for (const std::string& line : lines_) all += line + "\n";
  return all + partial_;
}

}  // namespace test
