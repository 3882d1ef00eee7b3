// tarnwick-peak-rss: runs a program and prints its peak resident memory and exit status.
//   tarnwick-peak-rss PROGRAM [ARGUMENTS...]
// Prints "peak_rss_kib N" and "exit_status N" on standard output once the program has ended; the
// program's own output passes through.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarnwick-peak-rss PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("wait4");
    return 1;
  }
  int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("peak_rss_kib %ld\nexit_status %d\n", usage.ru_maxrss, exitStatus);
  return 0;
}
