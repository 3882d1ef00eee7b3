// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/stopping.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "os/os_library.h"
#include "runner/lua/interrupts.h"
#include "runner/run/waker.h"

namespace runner {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> stopSignal{0};
std::atomic<int> signalCount{0};
std::atomic<lua_State*> interruptible{nullptr};
pthread_t mainThread;
struct sigaction previous[3];
std::atomic<bool> reasonGiven{false};
std::atomic<const char*> stopReason{nullptr};
char reasonText[256];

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
  if (lua_State* L = interruptible.load()) InterruptAtNextInstruction(L);
  Wake();
}

}  // namespace

void StartStopHandling() {
  mainThread = pthread_self();
  StartWaker();
  struct sigaction action = {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous[i]);
}

void EndStopHandling() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  EndWaker();
}

bool OnMainThread() {
  return pthread_equal(pthread_self(), mainThread) != 0;
}

void SetInterruptibleState(lua_State* L) {
  interruptible.store(L);
  if (L == nullptr) return;
  // A stop that came before the script started ends it at its first instruction.
  if (StopRequested()) InterruptAtNextInstruction(L);
}

void InterruptForReload() {
  if (lua_State* L = interruptible.load()) ReloadAtNextInstruction(L);
}

void RequestStop(const char* reason) {
  if (reasonGiven.exchange(true)) return;
  std::snprintf(reasonText, sizeof reasonText, "%s", reason);
  stopReason.store(reasonText);
  SetSignal(kSignalBreak, kSignalBreak);
  if (lua_State* L = interruptible.load()) InterruptAtNextInstruction(L);
  Wake();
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

bool SleepUnlessStopped(uint64_t milliseconds) {
  return WaitUntil(&StopRequested, milliseconds);
}

}  // namespace runner
