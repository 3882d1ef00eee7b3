// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/script.h"

#include <sstream>

#include "host/events.h"
#include "host/sdl_library.h"
#include "runner/lua/bindings.h"
#include "runner/lua/interrupts.h"
#include "runner/lua/objects.h"
#include "runner/model/displays.h"
#include "runner/model/frames.h"
#include "runner/model/playback.h"
#include "runner/model/run.h"
#include "runner/run/stopping.h"
#include "runner/run/watch.h"
#include "runner/run/x_errors.h"
#include "runner/sys/messages.h"
#include "runner/sys/sdl_interpose.h"

namespace runner {
namespace {

// math.random from a seed of the command line, so that runs repeat.
void SeedRandom(lua_State* L, int64_t seed) {
  lua_getglobal(L, "math");
  lua_getfield(L, -1, "randomseed");
  lua_pushinteger(L, seed);
  lua_call(L, 1, 0);
  lua_pop(L, 1);
}

void SetArguments(lua_State* L, const RunnerOptions& options) {
  lua_createtable(L, static_cast<int>(options.scriptArguments.size()), 1);
  lua_pushstring(L, options.scriptPath.c_str());
  lua_rawseti(L, -2, 0);
  for (size_t i = 0; i < options.scriptArguments.size(); ++i) {
    lua_pushstring(L, options.scriptArguments[i].c_str());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(L, "arg");
}

// Message handler of the script: the error's text (a host error's message through its
// __tostring) followed by the stack traceback. The reload and exit errors pass as they are.
int ErrorHandler(lua_State* L) {
  int status = 0;
  if (IsReloadError(L, 1) || IsExitError(L, 1, &status)) return 1;
  const char* text = nullptr;
  if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
    text = lua_tostring(L, -1);
  else
    text = lua_tostring(L, 1);
  if (text == nullptr)
    text = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  luaL_traceback(L, L, text, 1);
  return 1;
}

}  // namespace

void OpenState(Run& run) {
  const RunnerOptions& options = run.options;
  run.L = luaL_newstate();
  lua_State* L = run.L;
  SetRunOf(L, &run);
  luaL_openlibs(L);
  ReplaceExit(L);
  if (options.seeded) SeedRandom(L, options.seed);
  TrackLoadedFiles(L);
  SetArguments(L, options);
  AddTarnwickTable(L);
  if (host::RegisterScriptLibrary(L, run.plugin.entries))
    NoteOffscreenRender(L);
  else
    Report("the plug-in's sdl library could not be registered");
  run.loop.framesDone = 0;
  run.loop.stopRequested = false;
  run.loop.loopEnded = false;
  run.displays.openedDisplay = false;
  run.captures.firstDisplayDone = false;
  run.captures.lastFrame.Clear();
  run.loop.clock.Start(run.loop.clock.Stepped());
  StartChecks(run);
  run.loop.lastPassReal = run.loop.clock.RealSeconds();
}

ScriptEnd RunChunk(Run& run, std::string* text, int* exitStatus) {
  lua_State* L = run.L;
  *exitStatus = -1;
  lua_pushcfunction(L, &ErrorHandler);
  int handler = lua_gettop(L);
  int status = luaL_loadfilex(L, run.options.scriptPath.c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 0, handler);
  ScriptEnd end = ScriptEnd::kDone;
  if (status != LUA_OK && IsReloadError(L, -1)) {
    end = ScriptEnd::kReload;
  } else if (status != LUA_OK && IsExitError(L, -1, exitStatus)) {
    end = ScriptEnd::kDone;
  } else if (status != LUA_OK && StopReason() != nullptr) {
    // A stop from inside the process is reported by its reason alone, once the run is closed.
    end = ScriptEnd::kError;
  } else if (status != LUA_OK) {
    *text = ScriptErrorText(lua_tostring(L, -1));
    Report("%s", text->c_str());
    end = ScriptEnd::kError;
  }
  lua_settop(L, 0);
  // The hooks that ended the script are off for whatever runs in the state from now on.
  lua_sethook(L, nullptr, 0, 0);
  return end;
}

void CloseState(Run& run) {
  const bool lost = XConnectionLost();
  if (!lost) RunPassChecks(run);
  for (const auto& entry : run.displays.open)
    if (entry->first) CaptureFinalFrame(run, entry.get());
  if (!lost) KeepFirstWindowPlace(run);
  CloseAudioDevice(run);
  if (lost) return;
  if (!run.headless)
    for (const auto& entry : run.displays.open) ForgetIfDestroyed(entry->window);
  FreeAllBrushes(run);
  CloseAllDisplays(run);
  host::FreeScriptLibrary(run.L, run.plugin.entries);
  lua_close(run.L);
  run.L = nullptr;
  // Events of the closed displays that no loop took.
  run.loop.pendingEvents.clear();
  host::TakePostedEvents();
  run.text.fonts.Close();
}

std::string ScriptErrorText(const char* raw) {
  std::string text;
  std::istringstream lines(raw != nullptr ? raw : "(no message)");
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (line.rfind("\t[C]:", 0) == 0) continue;
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  return text;
}

}  // namespace runner
