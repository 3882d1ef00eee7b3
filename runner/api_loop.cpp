// The main loop of the `tarnwick` table: HandleEvents and WaitEvents, the events the plug-in
// posts handed to the script as tables, frame pacing, the command line's limits and quitting.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/events.h"
#include "os/os_library.h"
#include "plugin/interface.h"
#include "runner/args.h"
#include "runner/state.h"
#include "runner/stopping.h"

namespace runner {
namespace {

using host::PostedEvent;

constexpr double kSlowestFps = 1.0 / 3600;

double SecondsSinceStart(const Runner& runner) {
  return static_cast<double>(SDL_GetTicks64() - runner.startTicks) / 1000.0;
}

bool LimitReached(const Runner& runner) {
  if (runner.options.frames >= 0 &&
      runner.framesDone >= static_cast<uint64_t>(runner.options.frames))
    return true;
  return runner.options.seconds >= 0 && SecondsSinceStart(runner) >= runner.options.seconds;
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
  int32_t result = PLUGIN_ENTRY(L, HandleEvents)(&runner);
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
  uint32_t watched = kSignalBreak;
  const TagItem tags[] = {{kWaitTagSignals, reinterpret_cast<uintptr_t>(&watched)}, {0, 0}};
  PLUGIN_ENTRY(L, WaitEvents)(nullptr, nullptr, tags);
  CheckInterrupted(L);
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

int Run(lua_State* L) {
  Options options(L, 1, {"frame", "event", "fps", "wait"});
  double fps = options.Finite("fps", 60.0);
  // A pass lasts at most an hour, as a sleep does: a slower rate would pace the loop past what
  // the clock counts.
  if (fps > 0 && fps < kSlowestFps)
    options.Error("fps", "%g is below one pass an hour (0 runs as fast as it can)", fps);
  bool wait = options.Boolean("wait", false);
  lua_settop(L, 1);
  int frameCallback = options.PushFunction("frame") ? 2 : 0;
  int eventCallback = options.PushFunction("event") ? 3 : 0;
  EnsureRequired(L);

  uint64_t begin = SDL_GetTicks64();
  uint64_t previous = begin;
  lua_Integer frames = 0;
  while (true) {
    if (wait) Wait(L);
    if (!Step(L, eventCallback)) break;
    ++frames;
    if (frameCallback != 0) {
      uint64_t now = SDL_GetTicks64();
      lua_pushvalue(L, frameCallback);
      lua_pushinteger(L, frames - 1);
      lua_pushnumber(L, static_cast<double>(now - begin) / 1000.0);
      lua_pushnumber(L, static_cast<double>(now - previous) / 1000.0);
      previous = now;
      lua_call(L, 3, 1);
      bool stop = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
      lua_pop(L, 1);
      if (stop) break;
    }
    if (!wait && fps > 0) {
      // Paced from the loop's start; a loop that fell far behind starts counting again.
      uint64_t due = begin + static_cast<uint64_t>(static_cast<double>(frames) * 1000.0 / fps);
      uint64_t now = SDL_GetTicks64();
      if (due > now)
        SleepUnlessStopped(due - now);
      else if (now - due > 250)
        begin = now - static_cast<uint64_t>(static_cast<double>(frames) * 1000.0 / fps);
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
  if (seconds > 0)
    SleepUnlessStopped(static_cast<uint64_t>(std::min<lua_Number>(seconds, 3600) * 1000));
  CheckInterrupted(L);
  return 0;
}

int Time(lua_State* L) {
  lua_pushnumber(L, SecondsSinceStart(CurrentRunner()));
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
