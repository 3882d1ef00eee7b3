// The `sdl` script library's commands called through the Lua stand-in with random argument
// counts, types and values: numbers (NaN, infinities and huge values included), numeric and other
// texts, booleans, rectangle and point tables with missing or odd fields, displays and brushes of
// the plug-in, a closed display, foreign objects. A virtual joystick lets the input commands open
// a device. Errors raised to the script are expected; crashes, leaks and sanitizer reports are not.
#include <SDL.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "fuzz/fuzz_support.h"
#include "host/bitmaps.h"
#include "host/loader.h"
#include "host/script.h"
#include "host/sdl_library.h"
#include "library/script_args.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"

namespace {

struct Scene {
  lua_State* L = nullptr;
  DisplayRecord* display = nullptr;
  HostHandle displayHandle = {};
  HostHandle closedHandle = {};
  VideoBitmap* brushes[2] = {};
  HostHandle brushHandles[2] = {};
  std::vector<std::string> commands;
};

Scene* scene = nullptr;

constexpr const char* kFieldNames[] = {"x", "y", "w", "h"};

void Start() {
  if (scene != nullptr) return;
  fuzz::StartPlugin();
  scene = new Scene;
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.nhats = 1;
  desc.name = "fuzz pad";
  fuzz::Require(SDL_JoystickAttachVirtualEx(&desc) >= 0, "no virtual joystick");
  desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  desc.naxes = 3;
  desc.nbuttons = 4;
  desc.nhats = 2;
  desc.vendor_id = 0x7a11;
  desc.name = "fuzz stick";
  fuzz::Require(SDL_JoystickAttachVirtualEx(&desc) >= 0, "no virtual joystick");

  scene->L = luaL_newstate();
  luaL_openlibs(scene->L);
  host::EntryPoints entries;
  entries.GetBaseTable = &GetBaseTable;
  entries.GetCommands = &GetCommands;
  entries.GetConstants = &GetConstants;
  entries.GetHelpStrings = &GetHelpStrings;
  entries.InitLibrary = &InitLibrary;
  entries.FreeLibrary = &FreeLibrary;
  fuzz::Require(host::RegisterScriptLibrary(scene->L, entries), "the library did not register");
  for (const CommandEntry* entry = GetCommands(); entry->name != nullptr; ++entry)
    scene->commands.push_back(entry->name);

  scene->display = fuzz::OpenFuzzDisplay(64, 48, 64, 48);
  scene->displayHandle = host::RegisterDisplay(scene->display);
  DisplayRecord* closed = fuzz::OpenFuzzDisplay(16, 16, 16, 16);
  scene->closedHandle = host::RegisterDisplay(closed);
  host::UnregisterDisplay(closed);
  CloseDisplay(closed);
  scene->brushes[0] =
      fuzz::MakeVideoBitmap(scene->display, 20, 12, 0, std::vector<uint32_t>(20 * 12, 0x9060A0F0));
  scene->brushes[1] =
      fuzz::MakeVideoBitmap(scene->display, 24, 16, 1, std::vector<uint32_t>(24 * 16, 0x9060A0F0));
  for (int i = 0; i < 2; ++i) scene->brushHandles[i] = host::RegisterVideoBitmap(scene->brushes[i]);
  SelectRenderTarget(scene->display, nullptr);

  // The input commands open both ports once; their slots live until the plug-in closes.
  for (int port = 0; port < 2; ++port) {
    lua_getglobal(scene->L, "sdl");
    lua_getfield(scene->L, -1, "IsGameController");
    lua_pushinteger(scene->L, port);
    fuzz::Require(lua_pcall(scene->L, 1, 0, 0) == LUA_OK, "a virtual port did not open");
    lua_settop(scene->L, 0);
  }
}

void PushNumber(FuzzedDataProvider& in, lua_State* L) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      lua_pushinteger(L, fuzz::PickCoordinate(in));
      break;
    case 1:
      lua_pushinteger(
          L, in.PickValueInArray<lua_Integer>(
                 {std::numeric_limits<lua_Integer>::min(), std::numeric_limits<lua_Integer>::max(),
                  lua_Integer{1} << 32, -(lua_Integer{1} << 31) - 1, 255, 256, -1, 4097}));
      break;
    default:
      lua_pushnumber(L, fuzz::PickDouble(in));
      break;
  }
}

// A table with some of the fields x, y, w, h, each a number, a numeric text or something else.
void PushTable(FuzzedDataProvider& in, lua_State* L) {
  lua_createtable(L, 0, 4);
  for (const char* name : kFieldNames) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        continue;  // missing
      case 1:
        lua_pushstring(L, in.PickValueInArray({"12", "0x10", " -3 ", "1e9", "nan", "abc"}));
        break;
      case 2:
        lua_pushboolean(L, 1);
        break;
      default:
        PushNumber(in, L);
        break;
    }
    lua_setfield(L, -2, name);
  }
}

void PushObject(FuzzedDataProvider& in, lua_State* L) {
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
    case 1:
      host::PushDisplayObject(L, scene->displayHandle);
      break;
    case 2:
      host::PushDisplayObject(L, scene->closedHandle);
      break;
    case 3:
      host::PushBrushObject(L, scene->brushHandles[0]);
      break;
    case 4:
      host::PushBrushObject(L, scene->brushHandles[1]);
      break;
    case 5: {
      // A handle of the right kind that names nothing, or a brush passed as a display.
      HostHandle handle = scene->brushHandles[in.ConsumeIntegralInRange<int>(0, 1)];
      if (in.ConsumeBool()) handle.bytes[4] ^= 0x40;
      host::PushDisplayObject(L, handle);
      break;
    }
    default:
      *static_cast<int*>(lua_newuserdatauv(L, sizeof(int), 0)) = 7;
      break;
  }
}

void PushArgument(FuzzedDataProvider& in, lua_State* L, int position) {
  // Displays and brushes come first in most commands; bias those places to objects.
  int choice = in.ConsumeIntegralInRange<int>(0, 11);
  if (position <= 2 && choice < 5) {
    PushObject(in, L);
    return;
  }
  switch (choice) {
    case 0:
      lua_pushnil(L);
      break;
    case 1:
      lua_pushboolean(L, in.ConsumeBool());
      break;
    case 2: {
      std::string text = fuzz::PickText(in, 300);
      lua_pushlstring(L, text.data(), text.size());
      break;
    }
    case 3:
      lua_pushstring(L, in.PickValueInArray({"7", "-1", "1e400", "0x7fffffff", "nearest"}));
      break;
    case 4:
    case 5:
      PushTable(in, L);
      break;
    case 6:
      PushObject(in, L);
      break;
    default:
      PushNumber(in, L);
      break;
  }
}

// Puts back what a script may have changed that outlasts the input.
void Restore() {
  DisplayRecord* d = scene->display;
  SDL_Renderer* r = d->renderer;
  SDL_RenderFlush(r);
  SelectRenderTarget(d, nullptr);
  SDL_RenderSetLogicalSize(r, 0, 0);
  SDL_RenderSetScale(r, 1.0f, 1.0f);
  SDL_RenderSetViewport(r, nullptr);
  SDL_RenderSetClipRect(r, nullptr);
  SDL_SetWindowFullscreen(d->window, 0);
  SDL_StopTextInput();
  offscreenRender = 0;
  std::strcpy(scaleQuality, "nearest");
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", scaleQuality);
  lua_settop(scene->L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Start();
  lua_State* L = scene->L;
  fuzz::HostMark mark = fuzz::MarkHost();
  FuzzedDataProvider in(data, size);
  int calls = in.ConsumeIntegralInRange<int>(1, 8);
  for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
    const std::string& name =
        scene->commands[in.ConsumeIntegralInRange<size_t>(0, scene->commands.size() - 1)];
    lua_getglobal(L, "sdl");
    lua_getfield(L, -1, name.c_str());
    int arguments = in.ConsumeIntegralInRange<int>(0, 8);
    for (int a = 1; a <= arguments; ++a) PushArgument(in, L, a);
    if (std::getenv("FUZZ_TRACE") != nullptr) {
      std::string line = "sdl." + name + "(";
      for (int a = 1; a <= arguments; ++a) {
        int at = lua_gettop(L) - arguments + a;
        if (a > 1) line += ", ";
        if (lua_istable(L, at)) {
          line += "{";
          for (const char* field : kFieldNames) {
            lua_getfield(L, at, field);
            if (!lua_isnil(L, -1))
              line += std::string(field) + "=" + luaL_tolstring(L, -1, nullptr) + " ";
            lua_pop(L, lua_isnil(L, -1) ? 1 : 2);
          }
          line += "}";
        } else {
          line += luaL_tolstring(L, at, nullptr);
          lua_pop(L, 1);
        }
      }
      fuzz::Trace("%s)", line.c_str());
    }
    lua_pcall(L, arguments, 0, 0);
    lua_settop(L, 0);
    SDL_RenderFlush(scene->display->renderer);
  }
  Restore();
  fuzz::CheckHost(mark);
  return 0;
}
