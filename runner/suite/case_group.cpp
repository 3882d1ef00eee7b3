// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/case_group.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace runner {
namespace {

// In the child between fork and exec: the reason it could not go on, to the parent.
[[noreturn]] void ReportErrnoAndExit(int report) {
  int code = errno;
  ssize_t written = write(report, &code, sizeof code);
  (void)written;
  _exit(127);
}

void OnTestCommandGone(int) {
  kill(0, SIGKILL);
}

}  // namespace

void AdoptOrphans() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

pid_t StartGroupLeader(const std::vector<std::string>& argv, int output, std::string* error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child reports a failure to start through this pipe; exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("no pipe: ") + std::strerror(errno);
    return -1;
  }
  sigset_t none;
  sigemptyset(&none);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    close(report[0]);
    if (setpgid(0, 0) != 0) ReportErrnoAndExit(report[1]);
    if (prctl(PR_SET_PDEATHSIG, kTestCommandGoneSignal) != 0) ReportErrnoAndExit(report[1]);
    // The parent may have ended before the signal was set, and then none comes.
    if (getppid() != parent) _exit(127);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
        dup2(output, STDERR_FILENO) < 0)
      ReportErrnoAndExit(report[1]);
    if (input > STDERR_FILENO) close(input);
    execve(args[0], args.data(), environ);
    ReportErrnoAndExit(report[1]);
  }
  close(report[1]);
  // Also here, so that the group is there before the parent signals it.
  setpgid(pid, pid);
  int code = 0;
  ssize_t got;
  do {
    got = read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    waitpid(pid, nullptr, 0);
    *error = argv[0] + ": " + std::strerror(code);
    return -1;
  }
  return pid;
}

bool GroupGone(pid_t group) {
  while (waitpid(-group, nullptr, WNOHANG) > 0) {
  }
  return kill(-group, 0) != 0 && errno == ESRCH;
}

void EndGroupWithTestCommand() {
  int signal = 0;
  if (prctl(PR_GET_PDEATHSIG, &signal) != 0 || signal != kTestCommandGoneSignal) return;
  if (getpgrp() != getpid()) return;
  // Had the test command ended before this, the signal's default action would have ended the
  // process before the script started anything.
  struct sigaction action = {};
  action.sa_handler = &OnTestCommandGone;
  sigemptyset(&action.sa_mask);
  sigaction(kTestCommandGoneSignal, &action, nullptr);
}

}  // namespace runner
