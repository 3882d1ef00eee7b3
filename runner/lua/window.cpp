// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Display control: showing, minimising, placing and raising a display's window, who handles its
// close button, the size of its buffer, the monitors and their screen modes, and the plug-in's
// timing and screen-grab hooks.
#include <cstdio>
#include <vector>

#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/model/displays.h"
#include "runner/model/window_control.h"

namespace runner {
namespace {

int ShowHide(lua_State* L, int32_t show) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  ShowHideDisplay(RunOf(L), entry, show);
  return 0;
}

int ShowDisplay(lua_State* L) {
  return ShowHide(L, kShowHideShow);
}

int HideDisplay(lua_State* L) {
  return ShowHide(L, kShowHideHide);
}

// The size defaults to the window's own.
int MoveDisplay(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  int width = entry->windowWidth, height = entry->windowHeight;
  if (entry->window != nullptr) SDL_GetWindowSize(entry->window, &width, &height);
  if (!ArgOmitted(L, 4) || !ArgOmitted(L, 5)) {
    width = ArgSide(L, 4);
    height = ArgSide(L, 5);
  }
  runner::MoveDisplay(RunOf(L), entry, x, y, width, height);
  return 0;
}

int ActivateDisplay(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  runner::ActivateDisplay(RunOf(L), entry);
  return 0;
}

int SetHandleClose(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  bool on = ArgBoolean(L, 2);
  runner::SetHandleClose(RunOf(L), entry, on);
  return 0;
}

int SetBufferSize(lua_State* L) {
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t width = ArgSide(L, 2), height = ArgSide(L, 3);
  runner::SetBufferSize(RunOf(L), entry, width, height);
  return 0;
}

// The plug-in's VWait returns at once; waiting for the screen is the require option enablevsync.
int VWait(lua_State* L) {
  CheckDisplay(L, 1);
  runner::VWait(RunOf(L));
  return 0;
}

// A list of records as a Lua array of tables, one a record. Filling the tables raises nothing but
// a lack of memory.
template <typename Record, typename Fill>
int PushRecords(lua_State* L, const std::vector<Record>& records, Fill fill) {
  lua_createtable(L, static_cast<int>(records.size()), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    lua_createtable(L, 0, 4);
    fill(records[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

int Monitors(lua_State* L) {
  return PushRecords(L, MonitorList(RunOf(L)), [L](const MonitorRecord& r) {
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
  return PushRecords(L, ScreenModeList(RunOf(L), index, what), [L](const ScreenModeRecord& r) {
    SetInteger(L, "width", r.width);
    SetInteger(L, "height", r.height);
    SetInteger(L, "depth", r.depth);
  });
}

int GrabScreen(lua_State* L) {
  runner::GrabScreen(RunOf(L));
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
