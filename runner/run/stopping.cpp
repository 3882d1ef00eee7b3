#include "runner/run/stopping.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/os_library.h"

namespace runner {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kWakeByte = 1;
constexpr char kRecheckByte = 2;
constexpr char kEndByte = 0;

std::atomic<int> stopSignal{0};
std::atomic<int> signalCount{0};
std::atomic<lua_State*> interruptible{nullptr};
std::atomic<uint64_t> deadline{0};
pthread_t mainThread;
int wakePipe[2] = {-1, -1};
struct sigaction previous[3];
std::thread watcher;
std::atomic<bool> reasonGiven{false};
std::atomic<const char*> stopReason{nullptr};
char reasonText[256];

// The watcher thread wakes sleeping waits: the runner's own through the condition, the plug-in's
// WaitEvents through its ForceEventLoopIteration.
std::mutex mutex;
std::condition_variable woken;
int32_t (*wakeFunction)() = nullptr;  // guarded by mutex

// Ends the running Lua code with "<file>:<line>: interrupted"; the hook stays set, so code that
// catches the error ends at its next instruction too.
void StopHook(lua_State* L, lua_Debug*) {
  luaL_where(L, 0);
  lua_pushstring(L, "interrupted");
  lua_concat(L, 2);
  lua_error(L);
}

// Runs on the main thread (other threads pass the signal on to it), so the hook is set the way
// Lua's own interpreter sets it for Ctrl-C. Only async-signal-safe calls happen here.
void OnSignal(int signal) {
  if (!pthread_equal(pthread_self(), mainThread)) {
    pthread_kill(mainThread, signal);
    return;
  }
  if (signalCount.fetch_add(1) > 0) _exit(128 + signal);
  stopSignal.store(signal);
  SetSignal(kSignalBreak, kSignalBreak);
  if (lua_State* L = interruptible.load()) lua_sethook(L, &StopHook, LUA_MASKCOUNT, 1);
  ssize_t written = write(wakePipe[1], &kWakeByte, 1);
  (void)written;
}

void Wake() {
  std::lock_guard<std::mutex> lock(mutex);
  if (wakeFunction != nullptr) wakeFunction();
  woken.notify_all();
}

void Watch() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : kSignals) sigaddset(&blocked, signal);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  while (true) {
    uint64_t due = deadline.load();
    int timeout = -1;
    if (due != 0) {
      uint64_t now = SDL_GetTicks64();
      timeout = now >= due ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 60000));
    }
    pollfd p = {wakePipe[0], POLLIN, 0};
    int ready = poll(&p, 1, timeout);
    if (ready > 0) {
      char byte = kEndByte;
      if (read(wakePipe[0], &byte, 1) != 1 || byte == kEndByte) return;
      if (byte == kWakeByte) Wake();
    } else if (ready == 0 && due != 0 && SDL_GetTicks64() >= due) {
      deadline.store(0);
      Wake();
    }
  }
}

void Send(char byte) {
  if (wakePipe[1] < 0) return;
  ssize_t written = write(wakePipe[1], &byte, 1);
  (void)written;
}

// A joinable thread object left at exit ends the process with std::terminate.
void EndWatcher() {
  Send(kEndByte);
  if (watcher.joinable() && watcher.get_id() != std::this_thread::get_id()) watcher.join();
  if (watcher.joinable()) watcher.detach();
}

}  // namespace

void StartStopHandling() {
  mainThread = pthread_self();
  if (pipe2(wakePipe, O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous[i]);
  if (wakePipe[0] >= 0) watcher = std::thread(&Watch);
  static bool endsAtExit = false;
  if (!endsAtExit) endsAtExit = std::atexit(&EndWatcher) == 0;
}

void EndStopHandling() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  EndWatcher();
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void SetInterruptibleState(lua_State* L) {
  interruptible.store(L);
  if (L == nullptr) return;
  // A stop that came before the script started ends it at its first instruction.
  if (StopRequested()) lua_sethook(L, &StopHook, LUA_MASKCOUNT, 1);
}

void SetWakeFunction(int32_t (*wake)()) {
  std::lock_guard<std::mutex> lock(mutex);
  wakeFunction = wake;
}

void SetDeadline(uint64_t ticks) {
  deadline.store(ticks);
  Send(kRecheckByte);
}

void RequestStop(const char* reason) {
  if (reasonGiven.exchange(true)) return;
  std::snprintf(reasonText, sizeof reasonText, "%s", reason);
  stopReason.store(reasonText);
  SetSignal(kSignalBreak, kSignalBreak);
  if (lua_State* L = interruptible.load()) lua_sethook(L, &StopHook, LUA_MASKCOUNT, 1);
  Send(kWakeByte);
}

const char* StopReason() {
  return stopReason.load();
}

int StopSignal() {
  return stopSignal.load();
}

bool StopRequested() {
  return stopSignal.load() != 0 || stopReason.load() != nullptr;
}

void CheckInterrupted(lua_State* L) {
  if (StopRequested()) luaL_error(L, "interrupted");
}

bool SleepUnlessStopped(uint64_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex);
  return woken.wait_for(lock, std::chrono::milliseconds(milliseconds),
                        [] { return StopRequested(); });
}

}  // namespace runner
