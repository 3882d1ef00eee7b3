/*
 * Starts Xvfb and, on request, openbox as child processes, and returns to the caller once each has
 * reported that it is ready. Xvfb reports its display number through a pipe, openbox through a
 * FIFO that its start-up command writes to, and one line reader with a deadline serves both.
 * DISPLAY is set between the two starts, because openbox inherits the environment and finds its
 * server there. Stopping goes the other way round: the window manager first, then the server it is
 * a client of.
 */
#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/wait.h"

extern char** environ;

namespace test {
namespace {

// The argument pointers borrow from `args`, which outlives the call. Gives -1 when the program
// cannot be started, so callers test for a pid above 0.
pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Reads from `fd` until a newline arrives or the writer goes away; waits at most until the
// deadline.
bool ReadLine(int fd, std::string* line, WaitClock::time_point deadline) {
  char c;
  while (true) {
    pollfd p = {fd, POLLIN, 0};
    // The time left is worked out anew for each byte, so a writer that trickles its output cannot
    // stretch the wait past the deadline.
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
    ssize_t n = read(fd, &c, 1);
    // A writer that goes away ends the line too: "5" without a newline still counts, nothing at
    // all does not.
    if (n <= 0) return !line->empty();
    if (c == '\n') return true;
    line->push_back(c);
  }
}

void Stop(pid_t* pid) {
  // kill with 0 or a negative pid would signal a whole group of processes. The -1 set at the end
  // makes a second Stop do nothing.
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

}  // namespace

bool XServer::Start(int width, int height, bool windowManager) {
  // Xvfb writes the display number it chose to the pipe once it accepts connections.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return error_ = "pipe failed", false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 3 is the number passed to -displayfd below; the two must stay the same.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  server_ =
      Spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
            &actions);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end open, the read below would not see the end of the pipe
  // if Xvfb exited early, and would wait out the deadline.
  close(pipeFds[1]);
  std::string number;
  bool ready = server_ > 0 && ReadLine(pipeFds[0], &number, Deadline()) && !number.empty();
  close(pipeFds[0]);
  if (!ready) return error_ = "Xvfb did not start (is the xvfb package installed?)", false;
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (!windowManager) return true;

  // The window manager runs its start-up command once it manages the screen.
  char dir[] = "/tmp/tarnwick-wm-XXXXXX";
  if (mkdtemp(dir) == nullptr) return error_ = "mkdtemp failed", false;
  readyFifo_ = std::string(dir) + "/ready";
  if (mkfifo(readyFifo_.c_str(), 0600) != 0) return error_ = "mkfifo failed", false;
  // O_NONBLOCK lets the open return before there is a writer. Opening the read end before openbox
  // starts means the echo finds a reader waiting.
  int fifo = open(readyFifo_.c_str(), O_RDONLY | O_NONBLOCK);
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  windowManager_ =
      Spawn({"openbox", "--startup", "sh -c 'echo ready > " + readyFifo_ + "'"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  std::string word;
  ready = windowManager_ > 0 && fifo >= 0 && ReadLine(fifo, &word, Deadline()) && word == "ready";
  if (fifo >= 0) close(fifo);
  if (!ready) return error_ = "the window manager did not start (is openbox installed?)", false;
  return true;
}

void XServer::Stop() {
  test::Stop(&windowManager_);
  test::Stop(&server_);
}

XServer::~XServer() {
  Stop();
  if (!readyFifo_.empty()) {
    unlink(readyFifo_.c_str());
    // Cuts "/ready" off the path to get the mkdtemp folder, which must be empty by now for rmdir
    // to remove it.
    rmdir(readyFifo_.substr(0, readyFifo_.rfind('/')).c_str());
  }
}

}  // namespace test
