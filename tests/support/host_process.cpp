#include "tests/support/host_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test {

bool HostProcess::Start(const std::vector<std::string>& arguments) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args = {TARNWICK_HOST_PATH};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  output_ = fds[0];
  if (spawned != 0) pid_ = -1;
  return spawned == 0;
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

bool HostProcess::WaitForLine(const std::string& prefix, std::string* found,
                              WaitClock::time_point deadline) {
  for (size_t i = checked_;; ++i) {
    while (i >= lines_.size())
      if (!ReadLine(deadline)) return false;
    checked_ = i + 1;
    if (lines_[i].rfind(prefix, 0) == 0) {
      if (found != nullptr) *found = lines_[i];
      return true;
    }
  }
}

int HostProcess::Wait(WaitClock::time_point deadline) {
  while (ReadLine(deadline)) {
  }
  if (pid_ <= 0) return -1;
  int status = 0;
  bool ended = WaitUntil(deadline, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HostProcess::Output() const {
  std::string all;
  for (const std::string& line : lines_) all += line + "\n";
  return all;
}

// Reads one line; false when the output ended with nothing left or the deadline passed (what was
// read of an unfinished line is kept for the next call).
bool HostProcess::ReadLine(WaitClock::time_point deadline) {
  if (output_ < 0) return false;
  char c;
  while (true) {
    pollfd p = {output_, POLLIN, 0};
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
    if (read(output_, &c, 1) != 1) {
      if (partial_.empty()) return false;
      break;
    }
    if (c == '\n') break;
    partial_.push_back(c);
  }
  lines_.push_back(partial_);
  partial_.clear();
  return true;
}

}  // namespace test
