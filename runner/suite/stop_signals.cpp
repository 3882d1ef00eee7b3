// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

#include "runner/model/options.h"

namespace runner {
namespace {

// Turns stop signals into state that a polling loop can read. The handler keeps the first signal
// and a count in atomics, then writes a byte to a pipe whose read end the loop watches; the loop
// drains the pipe and looks at the signal and the count. All of it is global because a handler is
// given no object, so a second live instance would overwrite the first one's pipe and saved
// handlers.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals after which the process ends at once.
constexpr int kSignalsBeforeExit = 3;

std::atomic<int> firstSignal{0};
std::atomic<int> signalCount{0};
int wakePipe[2] = {-1, -1};
struct sigaction previous[std::size(kSignals)];

// Only async-signal-safe calls here.
void OnSignal(int signal) {
  // The exchange succeeds only while firstSignal is 0, so SIGINT followed by SIGTERM leaves SIGINT
  // stored with a count of 2.
  int expected = 0;
  firstSignal.compare_exchange_strong(expected, signal);
  // fetch_add returns the count before the addition, so the third signal sees 2 + 1 >= 3. _exit
  // runs no destructors or exit handlers, and the status carries this third signal's number, not
  // the first's.
  if (signalCount.fetch_add(1) + 1 >= kSignalsBeforeExit) _exit(kExitSignalBase + signal);
  char byte = 1;
  // The result can be ignored: if the pipe is full, its read end is readable already.
  ssize_t written = write(wakePipe[1], &byte, 1);
  (void)written;
}

}  // namespace

SuiteStopSignals::SuiteStopSignals() {
  // Cleared before the handlers go in, so signals from an earlier instance are forgotten and a new
  // one is not wiped out.
  firstSignal.store(0);
  signalCount.store(0);
  // O_NONBLOCK keeps the handler from hanging on a full pipe and lets Drain stop at an empty one;
  // O_CLOEXEC keeps the pipe out of programs started by exec. If the pipe cannot be made, signals
  // are still recorded but no descriptor wakes the loop.
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  // Blocks all three signals while the handler runs, so one does not interrupt the handling of
  // another on the same thread.
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous[i]);
}

SuiteStopSignals::~SuiteStopSignals() {
  // The old handlers return before the pipe closes; otherwise a late signal could write to a
  // closed descriptor, or to another file that got its number.
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  for (int& end : wakePipe) {
    if (end >= 0) close(end);
    end = -1;
  }
}

int SuiteStopSignals::Descriptor() const {
  return wakePipe[0];
}

void SuiteStopSignals::Drain() const {
  char bytes[64];
  // Reads until the empty pipe makes read fail, so several signals' bytes go in one call. The
  // stored signal and count stay as they are.
  while (wakePipe[0] >= 0 && read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

int SuiteStopSignals::Signal() const {
  return firstSignal.load();
}

int SuiteStopSignals::Count() const {
  return signalCount.load();
}

std::string SignalName(int signal) {
  // glibc gives the name without its prefix ("TERM"), and null for a number it has no name for,
  // which then reads like "signal 99".
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace runner
