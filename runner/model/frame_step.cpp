// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/frame_step.h"

#include <algorithm>
#include <string>

#include "os/os_library.h"
#include "plugin/interface.h"
#include "runner/model/displays.h"
#include "runner/model/errors.h"
#include "runner/model/frames.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"
#include "runner/session/session_format.h"

namespace runner {
namespace {

// The dt of a replayed session's passes before its first dt line, or of all of them when it has
// none: 60 passes a second.
constexpr double kSessionDt = 1.0 / 60.0;

// The dt of the pass about to begin: the replayed session's, the command line's fixed one, or
// the real time since the last pass began (when recording with the real pace).
double NextPassDt(Run& run) {
  double real = run.loop.clock.RealSeconds();
  double measured = real - run.loop.lastPassReal;
  run.loop.lastPassReal = real;
  double dt = measured > 0 ? measured : 0.0;
  if (run.options.fixedDt > 0) dt = run.options.fixedDt;
  if (!run.replay.replay.Active()) return dt;
  return run.replay.replay.Dt(run.loop.framesDone + 1, run.options.fixedDt > 0 ? dt : kSessionDt);
}

// A replayed window event that gives its window a new size gives the window that size too, so
// that what the plug-in draws and the frames read back are the recorded window's (headless as in
// a window); SDL's own news of the size is live input and goes.
bool ResizeReplayedWindow(Run& run, uint32_t id, int width, int height) {
  SDL_Window* window = SDL_GetWindowFromID(id);
  if (window == nullptr || width < 1 || height < 1) return true;
  int now = 0, nowHeight = 0;
  SDL_GetWindowSize(window, &now, &nowHeight);
  if (now == width && nowHeight == height) return true;
  std::string why;
  if (!FitsCanvas(run.displays, window, width, height, &why))
    ThrowScriptError("--replay: %s", why.c_str());
  SettleFrame(run, window);
  SDL_SetWindowSize(window, width, height);
  return true;
}

// How sessions number the run's displays.
DisplayNumbers Numbers(Run& run) {
  return {[&run](uint32_t id) {
            if (id == 0) return 0;
            for (const auto& entry : run.displays.open)
              if (entry->window != nullptr && SDL_GetWindowID(entry->window) == id)
                return entry->ordinal;
            return -1;
          },
          [&run](int ordinal, uint32_t* id) {
            if (ordinal == 0) {
              *id = 0;
              return true;
            }
            for (const auto& entry : run.displays.open)
              if (entry->ordinal == ordinal && entry->window != nullptr) {
                *id = SDL_GetWindowID(entry->window);
                return true;
              }
            return false;
          },
          [&run](uint32_t id, int width, int height) {
            return ResizeReplayedWindow(run, id, width, height);
          }};
}

// Follows the pointer in a replay: where the replayed motion and buttons left it.
void FollowReplayedPointer(Run& run, const SDL_Event& event) {
  ReplayPart::Pointer& pointer = run.replay.replayPointer;
  if (event.type == SDL_MOUSEMOTION) {
    pointer = {event.motion.x, event.motion.y, event.motion.state};
  } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
    pointer.x = event.button.x;
    pointer.y = event.button.y;
    // Sessions hold buttons 1 to 32, one bit each; another button changes no bit.
    const int button = event.button.button;
    uint32_t mask = button >= 1 && button <= kMostMouseButtons ? uint32_t{1} << (button - 1) : 0;
    pointer.buttons =
        event.type == SDL_MOUSEBUTTONDOWN ? pointer.buttons | mask : pointer.buttons & ~mask;
  }
}

// The start of a pass on the stepped clock: the clock moves on by the pass's dt, the mixer
// produces the sound up to the new time, the pass's replayed events go to SDL's queue.
void BeginPass(Run& run) {
  if (!run.loop.clock.Stepped()) return;
  double dt = NextPassDt(run);
  run.loop.clock.BeginPass(dt);
  run.loop.passDt = dt;
  run.replay.recorder.NoteDt(run.loop.framesDone + 1, dt);
  Pace(run);
  run.sound.pulledSound.Pull(run.loop.clock.Microseconds());
  run.replay.replay.BeginPass(run.loop.framesDone + 1);
}

// The host's own answers to what the plug-in posted: a resized window changes whether the
// display is shown scaled; keys and mouse buttons change the input state.
void TakeEvents(Run& run) {
  for (const host::PostedEvent& event : host::TakePostedEvents()) {
    if (event.type == kEventSize)
      if (DisplayEntry* entry = FindDisplayEntry(run.displays, event.hostDisplay))
        WindowResized(run, entry, event.record.words[0], event.record.words[1]);
    run.loop.pendingEvents.push_back({event, run.replay.input.Follow(event)});
  }
}

void SleepUnlessStopped(const Run& run, uint64_t milliseconds) {
  if (run.services.sleepUnlessStopped != nullptr) run.services.sleepUnlessStopped(milliseconds);
}

}  // namespace

bool LimitReached(const Run& run) {
  if (run.options.frames >= 0 && run.loop.framesDone >= static_cast<uint64_t>(run.options.frames))
    return true;
  if (run.replay.replay.Ended(run.loop.framesDone)) return true;
  return run.options.seconds >= 0 && run.loop.clock.Seconds() >= run.options.seconds;
}

// In a window, a stepped clock keeps to real time: a pass does not begin before its time. A run
// that fell far behind starts counting again rather than rushing.
void Pace(Run& run) {
  if (run.headless || !run.loop.virtualTime) return;
  PaceTo(run, run.loop.pacing, run.loop.clock.Seconds());
}

int32_t RunPass(Run& run) {
  EnsureRequired(run);
  auto handleEvents = ENTRY(run, HandleEvents);
  // The pass before is over: a single-buffered display shows its frame, and its checks are made.
  if (run.loop.framesDone > 0) {
    FrameOfPass(run);
    RunPassChecks(run);
  }
  BeginPass(run);
  // Events the plug-in takes from SDL's queue now arrive in this pass (the input recording).
  run.loop.eventPass = run.loop.framesDone + 1;
  int32_t result = handleEvents(&run);
  run.loop.eventPass = 0;
  RefreshExposed(run);
  TakeEvents(run);
  ++run.loop.framesDone;
  std::string error;
  if (!run.replay.recorder.EndPass(&error)) ThrowScriptError("--record %s", error.c_str());
  return result;
}

void WaitForEvents(Run& run) {
  if (run.options.frames >= 0 || run.loop.loopEnded || LimitReached(run)) return;
  // Stepped time does not wait for the wall clock headless, nor a replay for a person.
  if (run.loop.virtualTime && (run.headless || run.replay.replay.Active())) return;
  uint32_t watched = kSignalBreak;
  const TagItem tags[] = {{kWaitTagSignals, reinterpret_cast<uintptr_t>(&watched)}, {0, 0}};
  ENTRY(run, WaitEvents)(nullptr, nullptr, tags);
}

void Sleep(Run& run, double seconds) {
  int32_t result = ENTRY(run, Sleep)();
  if (result != 0) throw HostError(result);
  if (seconds > 0 && run.loop.clock.Stepped()) {
    // Stepped time passes by the sleep's length and the mixer plays that long. Virtual time
    // waits for it only in a window; a recording with the real pace sleeps really, and the
    // next pass's measured dt leaves the sleep out.
    double length = std::min(seconds, kLongestDt);
    if (!run.loop.virtualTime) {
      SleepUnlessStopped(run, static_cast<uint64_t>(length * 1000));
      run.loop.lastPassReal += length;
    }
    run.loop.clock.Advance(length);
    Pace(run);
    run.sound.pulledSound.Pull(run.loop.clock.Microseconds());
  } else if (seconds > 0) {
    SleepUnlessStopped(run, static_cast<uint64_t>(std::min(seconds, kLongestDt) * 1000));
  }
}

Uint32 MouseState(const ReplayPart& replay, int* x, int* y, GetMouseStateFn real) {
  if (!replay.replay.Active()) return real(x, y);
  if (x != nullptr) *x = replay.replayPointer.x;
  if (y != nullptr) *y = replay.replayPointer.y;
  return replay.replayPointer.buttons;
}

int PollEvent(Run& run, SDL_Event* event, PollEventFn real) {
  bool recording = run.replay.recorder.Active(), replaying = run.replay.replay.Active();
  if (event == nullptr || run.loop.eventPass == 0 || (!recording && !replaying)) return real(event);
  while (true) {
    int got = real(event);
    // Live input has no place in a replay; the replayed events follow SDL's own.
    if (got != 0 && replaying && IsInputEvent(*event)) continue;
    if (got == 0 && replaying && run.replay.replay.NextEvent(Numbers(run), event)) {
      FollowReplayedPointer(run, *event);
      got = 1;
    }
    if (got != 0 && recording && IsInputEvent(*event)) {
      SDL_Event copy = *event;
      int display = Numbers(run).ordinalOfWindow(WindowIdOf(copy));
      if (display >= 0) run.replay.recorder.NoteEvent(run.loop.eventPass, *event, display);
    }
    return got;
  }
}

}  // namespace runner
