#include "runner/session/clock.h"

#include <SDL.h>

#include <atomic>
#include <cmath>

#include "host/runtime.h"

namespace runner {
namespace {

bool stepped = false;
uint64_t realStart = 0;
double steppedSeconds = 0.0;
std::atomic<uint64_t> steppedMicroseconds{0};

// Where the host's clock stands when a stepped run starts: the same in every run.
constexpr uint32_t kHostBaseSeconds = 1000;

uint64_t ToMicroseconds(double seconds) {
  return seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * 1e6)) : 0;
}

}  // namespace

void StartClock(bool isStepped) {
  stepped = isStepped;
  realStart = SDL_GetPerformanceCounter();
  steppedSeconds = 0.0;
  steppedMicroseconds.store(0);
  if (stepped) {
    host::UseManualClock(kHostBaseSeconds, 0);
  }
}

bool ClockStepped() {
  return stepped;
}

double RealSeconds() {
  return static_cast<double>(SDL_GetPerformanceCounter() - realStart) /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

double ClockSeconds() {
  return stepped ? steppedSeconds : RealSeconds();
}

uint64_t ClockMicroseconds() {
  return stepped ? steppedMicroseconds.load() : ToMicroseconds(RealSeconds());
}

void AdvanceClock(double seconds) {
  if (!stepped || !(seconds > 0)) return;
  steppedSeconds += seconds;
  uint64_t before = steppedMicroseconds.load();
  uint64_t after = ToMicroseconds(steppedSeconds);
  steppedMicroseconds.store(after);
  // The host's clock takes at most 2^32 - 1 microseconds a step.
  for (uint64_t left = after - before; left > 0;) {
    uint32_t step = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
    host::AdvanceClock(step);
    left -= step;
  }
}

}  // namespace runner
