// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/waker.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace runner {
namespace {

constexpr char kWakeByte = 1;
constexpr char kEndByte = 0;

// Process-wide, as the thread is.
int wakePipe[2] = {-1, -1};
std::thread thread;
// In SDL ticks; 0 means none. Loop sets it back to 0 when it passes, so one deadline wakes the
// waits once.
std::atomic<uint64_t> deadline{0};
std::atomic<int> watched{-1};
std::atomic<void (*)(int)> onReadable{nullptr};

std::mutex mutex;
std::condition_variable woken;
int32_t (*pluginWake)() = nullptr;  // guarded by mutex

void Send(char byte) {
  if (wakePipe[1] < 0) return;
  ssize_t written = write(wakePipe[1], &byte, 1);
  (void)written;
}

// Taking the mutex closes the gap between a waiter's test of `done` and its sleep, so the
// notification is not lost. It is held during the plug-in's call too: once SetPluginWake returns,
// the old function is no longer running.
void WakeEveryone() {
  std::lock_guard<std::mutex> lock(mutex);
  if (pluginWake != nullptr) pluginWake();
  woken.notify_all();
}

void Loop() {
  // Stop signals go to the main thread, where their handler sets Lua's hook as Lua's own
  // interpreter does.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signal);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  while (true) {
    uint64_t due = deadline.load();
    int timeout = -1;
    if (due != 0) {
      uint64_t now = SDL_GetTicks64();
      // The cap keeps the value within an int. With 90000 ms left, poll waits 60000, finds the
      // deadline not yet reached, and the next pass waits the remaining 30000.
      timeout = now >= due ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 60000));
    }
    int descriptor = watched.load();
    pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {descriptor, POLLIN, 0}};
    int ready = poll(fds, descriptor >= 0 ? 2 : 1, timeout);
    // After a failed poll `revents` says nothing, so the pass starts over.
    if (ready < 0) continue;
    if (fds[0].revents != 0) {
      char byte = kEndByte;
      if (read(wakePipe[0], &byte, 1) != 1 || byte == kEndByte) return;
      WakeEveryone();
    }
    if (descriptor >= 0 && fds[1].revents != 0) {
      // Called without the mutex and before the waits are woken, so that `done` sees what the
      // callback noted.
      if (auto readable = onReadable.load()) readable(descriptor);
      WakeEveryone();
    }
    if (ready == 0 && due != 0 && SDL_GetTicks64() >= due) {
      deadline.store(0);
      WakeEveryone();
    }
  }
}

}  // namespace

void StartWaker() {
  if (thread.joinable()) return;
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
    return;
  }
  thread = std::thread(&Loop);
  // A joinable thread object left at exit would end the process with std::terminate.
  static const bool endsAtExit = std::atexit(&EndWaker) == 0;
  (void)endsAtExit;
}

void EndWaker() {
  Send(kEndByte);
  // A thread cannot join itself: when the exit runs on the waker's own thread, it is detached
  // instead.
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  if (thread.joinable()) thread.detach();
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void Wake() {
  Send(kWakeByte);
}

void SetDeadline(uint64_t ticks) {
  // Stored before the wake, so that Loop, leaving its old poll, works out its timeout from the new
  // value.
  deadline.store(ticks);
  Wake();
}

void WatchDescriptor(int descriptor, void (*readable)(int)) {
  // The callback goes first: a pass that sees the new descriptor finds its callback in place.
  onReadable.store(readable);
  watched.store(descriptor);
  Wake();
}

void SetPluginWake(int32_t (*wake)()) {
  std::lock_guard<std::mutex> lock(mutex);
  pluginWake = wake;
}

bool WaitUntil(bool (*done)(), uint64_t milliseconds) {
  // `done` runs with the mutex held, so it must not call SetPluginWake or WaitUntil.
  std::unique_lock<std::mutex> lock(mutex);
  return woken.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
}

bool WaitUntil(bool (*done)()) {
  std::unique_lock<std::mutex> lock(mutex);
  woken.wait(lock, done);
  return true;
}

}  // namespace runner
