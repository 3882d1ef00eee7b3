// The main loop of the `tarnwick` table: HandleEvents and WaitEvents, the events the plug-in
// posts handed to the script as tables, frame pacing, the command line's limits and quitting.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/events.h"
#include "os/os_library.h"
#include "plugin/interface.h"
#include "runner/lua/args.h"
#include "runner/session/clock.h"
#include "runner/session/input_log.h"
#include "runner/session/pulled_sound.h"
#include "runner/model/state.h"
#include "runner/run/stopping.h"
#include "runner/run/watch.h"

namespace runner {
namespace {

using host::PostedEvent;

constexpr double kSlowestFps = 1.0 / 3600;

bool LimitReached(const Runner& runner) {
  if (runner.options.frames >= 0 &&
      runner.framesDone >= static_cast<uint64_t>(runner.options.frames))
    return true;
  if (ReplayEnded(runner.framesDone)) return true;
  return runner.options.seconds >= 0 && ClockSeconds() >= runner.options.seconds;
}

// The dt of the pass about to begin: the replayed session's, the command line's fixed one, or
// the real time since the last pass began (when recording with the real pace).
double NextPassDt(Runner& runner) {
  double real = RealSeconds();
  double measured = real - runner.lastPassReal;
  runner.lastPassReal = real;
  double dt = measured > 0 ? measured : 0.0;
  if (runner.options.fixedDt > 0) dt = runner.options.fixedDt;
  return ReplayDt(runner.framesDone + 1, dt);
}

// In a window, a stepped clock keeps to real time: a pass does not begin before its time. A run
// that fell far behind starts counting again rather than rushing.
void Pace(Runner& runner) {
  if (runner.headless || !runner.virtualTime) return;
  double ahead = ClockSeconds() - (RealSeconds() - runner.paceOffset);
  if (ahead < -0.25) runner.paceOffset = RealSeconds() - ClockSeconds();
  if (ahead > 0) SleepUnlessStopped(static_cast<uint64_t>(ahead * 1000.0));
}

// The start of a pass on the stepped clock: the clock moves on by the pass's dt, the mixer
// produces the sound up to the new time, the pass's replayed events go to SDL's queue.
void BeginPass(Runner& runner) {
  if (!ClockStepped()) return;
  double dt = NextPassDt(runner);
  AdvanceClock(dt);
  runner.passDt = dt;
  RecordPassDt(runner.framesDone + 1, dt);
  Pace(runner);
  PullSound();
  PushReplayedEvents(runner.framesDone + 1);
}

// Writes the UTF-8 form of a character and a NUL; nothing for a code beyond Unicode or a
// surrogate.
void EncodeUtf8(uint32_t code, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (code < 0x80) {
    *o++ = static_cast<unsigned char>(code);
  } else if (code < 0x800) {
    *o++ = static_cast<unsigned char>(0xC0 | (code >> 6));
    *o++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    *o++ = static_cast<unsigned char>(0xE0 | (code >> 12));
    *o++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
  } else if (code <= 0x10FFFF) {
    *o++ = static_cast<unsigned char>(0xF0 | (code >> 18));
    *o++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
  }
  *o = 0;
}

// One posted event as a table with named fields.
void PushEvent(lua_State* L, const ScriptEvent& scriptEvent) {
  const PostedEvent& event = scriptEvent.posted;
  const int32_t* w = event.record.words;
  lua_createtable(L, 0, 6);
  PushDisplay(L, FindDisplayEntry(event.hostDisplay));
  lua_setfield(L, -2, "display");
  SetInteger(L, "host_type", event.type);
  const char* type = "event";
  switch (event.type) {
    case kEventMouse:
      type = "mouse";
      SetInteger(L, "x", w[0]);
      SetInteger(L, "y", w[1]);
      SetInteger(L, "button", w[2]);
      SetBoolean(L, "pressed", w[3] != 0);
      break;
    case kEventKey:
      type = "key";
      SetInteger(L, "code", w[0]);
      if (const char* key = KeyName(static_cast<uint32_t>(w[0]))) {
        lua_pushstring(L, key);
        lua_setfield(L, -2, "key");
      }
      SetBoolean(L, "pressed", w[1] != 0);
      SetBoolean(L, "repeat", scriptEvent.repeat);
      SetInteger(L, "qualifiers", static_cast<uint32_t>(w[2]));
      break;
    case kEventClose:
      type = "close";
      break;
    case kEventSize:
      type = "size";
      SetInteger(L, "width", w[0]);
      SetInteger(L, "height", w[1]);
      // The buffer as the host's answer to the new size left it (see open_display resize_buffer).
      if (const DisplayEntry* entry = FindDisplayEntry(event.hostDisplay)) {
        SetInteger(L, "buffer_width", entry->bufferWidth);
        SetInteger(L, "buffer_height", entry->bufferHeight);
        if (entry->bufferError != 0) SetInteger(L, "buffer_error", entry->bufferError);
      }
      break;
    case kEventMove:
      type = "move";
      SetInteger(L, "x", w[0]);
      SetInteger(L, "y", w[1]);
      break;
    case kEventShow:
      type = "show";
      SetBoolean(L, "shown", w[0] != 0);
      break;
    case kEventActivate:
      type = "activate";
      SetBoolean(L, "active", w[0] != 0);
      break;
    case kEventCharacter: {
      type = "char";
      uint32_t code = static_cast<uint32_t>(w[0]);
      SetInteger(L, "code", code);
      char text[5] = "";
      EncodeUtf8(code, text);
      lua_pushstring(L, text);
      lua_setfield(L, -2, "text");
      break;
    }
    case kEventWheel:
      type = "wheel";
      SetInteger(L, "steps", w[1]);
      break;
    default:
      break;
  }
  lua_pushstring(L, type);
  lua_setfield(L, -2, "type");
}

// Hands the waiting events to the callback at `callback` (0: none) one by one; an error of the
// callback leaves the rest waiting for the next call.
void Dispatch(lua_State* L, int callback) {
  Runner& runner = CurrentRunner();
  while (!runner.pendingEvents.empty()) {
    ScriptEvent event = runner.pendingEvents.front();
    runner.pendingEvents.pop_front();
    if (callback == 0) continue;
    lua_pushvalue(L, callback);
    PushEvent(L, event);
    lua_call(L, 1, 0);
  }
}

void DispatchQuit(lua_State* L, int callback, int32_t code) {
  if (callback == 0) return;
  lua_pushvalue(L, callback);
  lua_createtable(L, 0, 2);
  lua_pushstring(L, "quit");
  lua_setfield(L, -2, "type");
  SetInteger(L, "code", code);
  lua_call(L, 1, 0);
}

// The host's own answers to what the plug-in posted: a resized window changes whether the
// display is shown scaled; keys and mouse buttons change the input state.
void TakeEvents(Runner& runner) {
  for (const PostedEvent& event : host::TakePostedEvents()) {
    if (event.type == kEventSize)
      if (DisplayEntry* entry = FindDisplayEntry(event.hostDisplay))
        WindowResized(entry, event.record.words[0], event.record.words[1]);
    runner.pendingEvents.push_back({event, FollowInput(event)});
  }
}

// One pass of the main loop: HandleEvents, then the posted events to the callback. False once
// the loop is over: a quit (1003), a limit of the command line or quit(). A stop signal raises
// the error "interrupted".
bool Step(lua_State* L, int callback) {
  Runner& runner = CurrentRunner();
  CheckInterrupted(L);
  CheckReload(L);
  if (runner.loopEnded) return false;
  if (runner.stopRequested) {
    runner.stopRequested = false;
    return false;
  }
  if (LimitReached(runner)) {
    runner.loopEnded = true;
    return false;
  }
  EnsureRequired(L);
  auto handleEvents = PLUGIN_ENTRY(L, HandleEvents);
  BeginPass(runner);
  // Events the plug-in takes from SDL's queue now arrive in this pass (the input recording).
  SetEventPass(runner.framesDone + 1);
  int32_t result = handleEvents(&runner);
  SetEventPass(0);
  RefreshExposed(runner);
  TakeEvents(runner);
  ++runner.framesDone;
  Dispatch(L, callback);
  if (result == kErrQuit) {
    runner.loopEnded = true;
    DispatchQuit(L, callback, result);
    return false;
  }
  if (result != 0) RaiseHostError(L, result);
  if (runner.stopRequested) {
    runner.stopRequested = false;
    return false;
  }
  return true;
}

// Sleeps until SDL has events, the time limit passes or a stop signal comes. Under a limit of
// passes (--frames) nothing waits: every pass counts, so the limit ends the loop.
void Wait(lua_State* L) {
  Runner& runner = CurrentRunner();
  CheckInterrupted(L);
  if (runner.options.frames >= 0 || runner.loopEnded || LimitReached(runner)) return;
  // Stepped time does not wait for the wall clock headless, nor a replay for a person.
  if (runner.virtualTime && (runner.headless || Replaying())) return;
  uint32_t watched = kSignalBreak;
  const TagItem tags[] = {{kWaitTagSignals, reinterpret_cast<uintptr_t>(&watched)}, {0, 0}};
  PLUGIN_ENTRY(L, WaitEvents)(nullptr, nullptr, tags);
  CheckInterrupted(L);
  CheckReload(L);
}

int HandleEventsFn(lua_State* L) {
  int callback = 0;
  if (!ArgOmitted(L, 1)) {
    ArgFunction(L, 1);
    callback = 1;
  }
  lua_pushboolean(L, Step(L, callback));
  return 1;
}

int WaitEventsFn(lua_State* L) {
  EnsureRequired(L);
  Wait(L);
  lua_pushboolean(L, true);
  return 1;
}

// Calls the callback at `index`, whose arguments are on the stack above it; false when it
// returned false.
bool CallBack(lua_State* L, int arguments) {
  lua_call(L, arguments, 1);
  bool stop = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
  lua_pop(L, 1);
  return !stop;
}

int Run(lua_State* L) {
  Options options(L, 1, {"frame", "event", "update", "step", "fps", "wait"});
  double fps = options.Finite("fps", 60.0);
  // A pass lasts at most an hour, as a sleep does: a slower rate would pace the loop past what
  // the clock counts.
  if (fps > 0 && fps < kSlowestFps)
    options.Error("fps", "%g is below one pass an hour (0 runs as fast as it can)", fps);
  bool wait = options.Boolean("wait", false);
  double step = options.Finite("step", 1.0 / 60.0);
  if (!(step > 0)) options.Error("step", "the step must be more than 0 seconds");
  lua_settop(L, 1);
  int frameCallback = options.PushFunction("frame") ? 2 : 0;
  int eventCallback = options.PushFunction("event") ? 3 : 0;
  int updateCallback = options.PushFunction("update") ? 4 : 0;
  EnsureRequired(L);
  const Runner& runner = CurrentRunner();

  // The loop's own time: the run clock from the loop's start. Pacing by fps uses real time;
  // the stepped clock paces itself.
  const double begin = ClockSeconds();
  double previous = begin;
  double paceBegin = RealSeconds();
  double spare = 0;  // time not yet taken by update steps
  lua_Integer frames = 0;
  while (true) {
    if (wait) Wait(L);
    if (!Step(L, eventCallback)) break;
    ++frames;
    // On the stepped clock dt is the pass's own, exactly; differences of the summed time would
    // stray from it in the last bits.
    double now = ClockSeconds();
    double dt = ClockStepped() ? runner.passDt : now - previous;
    previous = now;
    bool goOn = true;
    if (updateCallback != 0) {
      // Fixed steps, as many as the time passed asks for; on the real clock a long stall does not
      // make the loop run a flood of steps to catch up.
      spare += dt;
      if (!ClockStepped()) spare = std::min(spare, 0.25);
      while (goOn && spare >= step * (1 - 1e-9)) {
        lua_pushvalue(L, updateCallback);
        lua_pushnumber(L, step);
        goOn = CallBack(L, 1);
        spare -= step;
      }
      if (spare < 0) spare = 0;
    }
    if (goOn && frameCallback != 0) {
      // The frame's number, the loop's time, the frame's dt, and with update steps the fraction
      // of a step not yet taken, for drawing between the last two steps.
      lua_pushvalue(L, frameCallback);
      lua_pushinteger(L, frames - 1);
      lua_pushnumber(L, now - begin);
      lua_pushnumber(L, dt);
      lua_pushnumber(L, updateCallback != 0 ? spare / step : 0.0);
      goOn = CallBack(L, 4);
    }
    if (!goOn) break;
    if (!wait && fps > 0 && !runner.virtualTime) {
      // Paced from the loop's start; a loop that fell far behind starts counting again.
      double due = paceBegin + static_cast<double>(frames) / fps;
      double real = RealSeconds();
      if (due > real)
        SleepUnlessStopped(static_cast<uint64_t>((due - real) * 1000.0));
      else if (real - due > 0.25)
        paceBegin = real - static_cast<double>(frames) / fps;
    }
  }
  lua_pushinteger(L, frames);
  return 1;
}

int Quit(lua_State*) {
  CurrentRunner().stopRequested = true;
  return 0;
}

// The plug-in's Sleep is called first; it returns at once, so the host waits itself, in a way a
// stop signal ends.
int SleepFn(lua_State* L) {
  lua_Number seconds = ArgFinite(L, 1);
  int32_t result = PLUGIN_ENTRY(L, Sleep)();
  if (result != 0) RaiseHostError(L, result);
  Runner& runner = CurrentRunner();
  if (seconds > 0 && ClockStepped()) {
    // Stepped time passes by the sleep's length and the mixer plays that long. Virtual time
    // waits for it only in a window; a recording with the real pace sleeps really, and the
    // next pass's measured dt leaves the sleep out.
    lua_Number length = std::min<lua_Number>(seconds, 3600);
    if (!runner.virtualTime) {
      SleepUnlessStopped(static_cast<uint64_t>(length * 1000));
      runner.lastPassReal += length;
    }
    AdvanceClock(length);
    Pace(runner);
    PullSound();
  } else if (seconds > 0) {
    SleepUnlessStopped(static_cast<uint64_t>(std::min<lua_Number>(seconds, 3600) * 1000));
  }
  CheckInterrupted(L);
  CheckReload(L);
  return 0;
}

int Time(lua_State* L) {
  lua_pushnumber(L, ClockSeconds());
  return 1;
}

const luaL_Reg kFunctions[] = {{"handle_events", &HandleEventsFn},
                               {"wait_events", &WaitEventsFn},
                               {"run", &Run},
                               {"quit", &Quit},
                               {"sleep", &SleepFn},
                               {"time", &Time},
                               {nullptr, nullptr}};

}  // namespace

void AddLoopFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
