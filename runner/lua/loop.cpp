// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// The main loop: passes of HandleEvents and WaitEvents (runner/model/frame_step.h), the events
// the plug-in posts handed to the script as tables, fixed update steps, frame pacing, quitting,
// sleeping and the clock.
#include <cstdio>
#include <cstring>

#include "host/events.h"
#include "plugin/interface.h"
#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/interrupts.h"
#include "runner/lua/objects.h"
#include "runner/model/errors.h"
#include "runner/model/frame_step.h"
#include "runner/model/pacing.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"
#include "runner/session/clock.h"

namespace runner {
namespace {

using host::PostedEvent;

constexpr double kSlowestFps = 1.0 / kLongestDt;

// Pushes the UTF-8 form of a character through Lua's own encoder (%U): U+FFFD for a surrogate,
// "" for no character or a code beyond Unicode.
void PushUtf8(lua_State* L, uint32_t code) {
  if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
  if (code == 0 || code > 0x10FFFF)
    lua_pushliteral(L, "");
  else
    lua_pushfstring(L, "%U", static_cast<long>(code));
}

// One posted event as a table with named fields.
void PushEvent(lua_State* L, const ScriptEvent& scriptEvent) {
  const PostedEvent& event = scriptEvent.posted;
  const int32_t* w = event.record.words;
  lua_createtable(L, 0, 6);
  const Run& run = RunOf(L);
  PushDisplay(L, FindDisplayEntry(run.displays, event.hostDisplay));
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
      if (const DisplayEntry* entry = FindDisplayEntry(run.displays, event.hostDisplay)) {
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
      PushUtf8(L, code);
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
  Run& run = RunOf(L);
  while (!run.loop.pendingEvents.empty()) {
    ScriptEvent event = run.loop.pendingEvents.front();
    run.loop.pendingEvents.pop_front();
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

// One pass of the main loop: HandleEvents, then the posted events to the callback. False once
// the loop is over: a quit (1003), a limit of the command line or quit(). A stop signal raises
// the error "interrupted".
bool Step(lua_State* L, int callback) {
  Run& run = RunOf(L);
  RaiseIfStopped(L);
  if (run.loop.loopEnded) return false;
  if (run.loop.stopRequested) {
    run.loop.stopRequested = false;
    return false;
  }
  if (LimitReached(run)) {
    run.loop.loopEnded = true;
    return false;
  }
  int32_t result = RunPass(run);
  Dispatch(L, callback);
  if (result == kErrQuit) {
    run.loop.loopEnded = true;
    DispatchQuit(L, callback, result);
    return false;
  }
  if (result != 0) throw HostError(result);
  if (run.loop.stopRequested) {
    run.loop.stopRequested = false;
    return false;
  }
  return true;
}

// Sleeps until SDL has events, the time limit passes or a stop comes.
void Wait(lua_State* L) {
  RaiseIfStopped(L);
  WaitForEvents(RunOf(L));
  RaiseIfStopped(L);
}

int HandleEvents(lua_State* L) {
  int callback = 0;
  if (!ArgOmitted(L, 1)) {
    ArgFunction(L, 1);
    callback = 1;
  }
  lua_pushboolean(L, Step(L, callback));
  return 1;
}

int WaitEvents(lua_State* L) {
  EnsureRequired(RunOf(L));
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

int RunLoop(lua_State* L) {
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
  Run& run = RunOf(L);
  EnsureRequired(run);

  // The loop's own time: the run clock from the loop's start. Pacing by fps uses real time;
  // the stepped clock paces itself.
  const double begin = run.loop.clock.Seconds();
  double previous = begin;
  Pacing pacing{run.loop.clock.RealSeconds()};
  FixedSteps steps(step);
  lua_Integer frames = 0;
  while (true) {
    if (wait) Wait(L);
    if (!Step(L, eventCallback)) break;
    ++frames;
    // On the stepped clock dt is the pass's own, exactly; differences of the summed time would
    // stray from it in the last bits.
    double now = run.loop.clock.Seconds();
    double dt = run.loop.clock.Stepped() ? run.loop.passDt : now - previous;
    previous = now;
    bool goOn = true;
    if (updateCallback != 0) {
      // On the real clock (recorded or not, and in the replay of such a recording) a long stall
      // owes few steps.
      steps.Add(dt, !run.loop.virtualTime || run.replay.replay.RealClock());
      while (goOn && steps.Take()) {
        lua_pushvalue(L, updateCallback);
        lua_pushnumber(L, step);
        goOn = CallBack(L, 1);
      }
    }
    if (goOn && frameCallback != 0) {
      // The frame's number, the loop's time, the frame's dt, and with update steps the fraction
      // of a step not yet taken, for drawing between the last two steps.
      lua_pushvalue(L, frameCallback);
      lua_pushinteger(L, frames - 1);
      lua_pushnumber(L, now - begin);
      lua_pushnumber(L, dt);
      lua_pushnumber(L, updateCallback != 0 ? steps.Fraction() : 0.0);
      goOn = CallBack(L, 4);
    }
    if (!goOn) break;
    // Paced from the loop's start.
    if (!wait && fps > 0 && !run.loop.virtualTime)
      PaceTo(run, pacing, static_cast<double>(frames) / fps);
  }
  lua_pushinteger(L, frames);
  return 1;
}

int Quit(lua_State* L) {
  RunOf(L).loop.stopRequested = true;
  return 0;
}

// The plug-in's Sleep is called first; it returns at once, so the host waits itself, in a way a
// stop signal ends.
int Sleep(lua_State* L) {
  lua_Number seconds = ArgFinite(L, 1);
  runner::Sleep(RunOf(L), seconds);
  RaiseIfStopped(L);
  return 0;
}

int Time(lua_State* L) {
  lua_pushnumber(L, RunOf(L).loop.clock.Seconds());
  return 1;
}

const luaL_Reg kFunctions[] = {{"handle_events", &HandleEvents},
                               {"wait_events", &WaitEvents},
                               {"run", &RunLoop},
                               {"quit", &Quit},
                               {"sleep", &Sleep},
                               {"time", &Time},
                               {nullptr, nullptr}};

}  // namespace

void AddLoopFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
