// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Display control: showing, minimising, placing and raising a display's window, who handles its
// close button, the size of its buffer, the monitors and their screen modes, and the plug-in's
// timing and screen-grab hooks.
#include <cstdio>
#include <string>

#include "host/runtime.h"
#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/model/errors.h"
#include "runner/model/frames.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// Throws the error of a ChangeBufferSize that failed, naming the buffer; nothing for 0.
void CheckBufferResult(int32_t result, int32_t width, int32_t height) {
  char what[64];
  std::snprintf(what, sizeof what, "buffer of %d x %d", width, height);
  CheckHostResult(result, what);
}

int ShowHide(lua_State* L, int32_t show) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  CheckHostResult(ENTRY(RunOf(L), ShowHideDisplay)(entry->handle, show), "show or hide");
  return 0;
}

int ShowDisplay(lua_State* L) {
  return ShowHide(L, kShowHideShow);
}

int HideDisplay(lua_State* L) {
  return ShowHide(L, kShowHideHide);
}

// The size defaults to the window's own. SDL takes a new size at once and reports no resize for
// it, so no size event follows: the host answers the new size here.
int MoveDisplay(lua_State* L) {
  Run& run = RunOf(L);
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  int width = entry->windowWidth, height = entry->windowHeight;
  if (entry->window != nullptr) SDL_GetWindowSize(entry->window, &width, &height);
  if (!ArgOmitted(L, 4) || !ArgOmitted(L, 5)) {
    width = ArgSide(L, 4);
    height = ArgSide(L, 5);
  }
  std::string why;
  if (!FitsCanvas(run, entry->window, width, height, &why)) throw ScriptError(why);
  SettleFrame(run, entry->window);
  int32_t result = ENTRY(run, SizeMoveDisplay)(entry->handle, x, y, width, height);
  if (entry->window != nullptr) SDL_GetWindowSize(entry->window, &width, &height);
  WindowResized(run, entry, width, height);
  CheckHostResult(result, "size and position");
  // A buffer that was to follow the window's size and could not.
  if (entry->resizeBuffer) CheckBufferResult(entry->bufferError, width, height);
  return 0;
}

int ActivateDisplay(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  ENTRY(RunOf(L), ActivateDisplay)(entry->handle);
  return 0;
}

int SetHandleClose(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  bool on = ArgBoolean(L, 2);
  const TagItem tags[] = {{kAttributeHostHandlesClose, on ? 1u : 0u}, {0, 0}};
  CheckHostResult(ENTRY(RunOf(L), SetDisplayAttributes)(entry->handle, tags), "handle_close");
  return 0;
}

int SetBufferSize(lua_State* L) {
  Run& run = RunOf(L);
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t width = ArgSide(L, 2), height = ArgSide(L, 3);
  ENTRY(run, ChangeBufferSize);
  CheckBufferResult(ChangeBuffer(run, entry, width, height), width, height);
  return 0;
}

// The plug-in's VWait returns at once; waiting for the screen is the require option enablevsync.
int VWait(lua_State* L) {
  CheckDisplay(L, 1);
  ENTRY(RunOf(L), VWait)();
  return 0;
}

// The plug-in's list of the given type as a Lua array of tables, one a record up to the record
// of zeros, which the plug-in then gets back. Filling the tables raises nothing but a lack of
// memory.
template <typename Record, typename Fill>
int PushMonitorInfo(lua_State* L, int32_t type, int32_t monitor, const char* what, Fill fill) {
  Run& run = RunOf(L);
  EnsureRequired(run);
  ENTRY(run, FreeMonitorInfo);
  void* list = nullptr;
  host::ClearErrorArgument();
  CheckHostResult(ENTRY(run, GetMonitorInfo)(type, monitor, &list), what);
  if (list == nullptr) Fail("the plug-in gave no list");
  const auto* records = static_cast<const Record*>(list);
  auto zero = [](const Record& r) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
      if (bytes[i] != 0) return false;
    return true;
  };
  int count = 0;
  while (!zero(records[count])) ++count;
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    lua_createtable(L, 0, 4);
    fill(records[i]);
    lua_rawseti(L, -2, i + 1);
  }
  run.plugin.entries.FreeMonitorInfo(type, list);
  return 1;
}

int Monitors(lua_State* L) {
  return PushMonitorInfo<MonitorRecord>(L, kMonitorInfoMonitors, 0, "monitors",
                                        [L](const MonitorRecord& r) {
                                          SetInteger(L, "x", r.x);
                                          SetInteger(L, "y", r.y);
                                          SetInteger(L, "width", r.width);
                                          SetInteger(L, "height", r.height);
                                        });
}

// Monitors count from 1 here, as in the list `monitors` gives; the plug-in counts from 0.
int ScreenModes(lua_State* L) {
  int32_t monitor = ArgInt(L, 1);
  char what[32];
  std::snprintf(what, sizeof what, "monitor %d", monitor);
  int32_t index = monitor == INT32_MIN ? INT32_MIN : monitor - 1;
  return PushMonitorInfo<ScreenModeRecord>(L, kMonitorInfoModes, index, what,
                                           [L](const ScreenModeRecord& r) {
                                             SetInteger(L, "width", r.width);
                                             SetInteger(L, "height", r.height);
                                             SetInteger(L, "depth", r.depth);
                                           });
}

// The plug-in offers no screen capture: GrabScreenPixels answers null. Anything else it might
// answer is given back unread, since no format for it is defined.
int GrabScreen(lua_State* L) {
  Run& run = RunOf(L);
  EnsureRequired(run);
  if (ENTRY(run, GrabScreenPixels)() != nullptr) ENTRY(run, FreeGrabScreenPixels)();
  lua_pushnil(L);
  lua_pushstring(L, "the plug-in offers no screen capture");
  return 2;
}

const luaL_Reg kFunctions[] = {{"show_display", &ShowDisplay},
                               {"hide_display", &HideDisplay},
                               {"move_display", &MoveDisplay},
                               {"activate_display", &ActivateDisplay},
                               {"set_handle_close", &SetHandleClose},
                               {"set_buffer_size", &SetBufferSize},
                               {"vwait", &VWait},
                               {"monitors", &Monitors},
                               {"screen_modes", &ScreenModes},
                               {"grab_screen", &GrabScreen},
                               {nullptr, nullptr}};

}  // namespace

void AddWindowFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
