// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Input state for scripts: named key codes, whether a key is down, and the mouse's position and
// buttons (runner/model/input_state.h).
#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/model/input_state.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// A key by its code or by its name.
int KeyDown(lua_State* L) {
  const InputState& input = RunOf(L).replay.input;
  if (lua_type(L, 1) == LUA_TSTRING) {
    size_t length = 0;
    const char* name = lua_tolstring(L, 1, &length);
    uint32_t code = 0;
    if (!KeyCode(name, length, &code)) ArgError(L, 1, "no key is named '%s'", name);
    lua_pushboolean(L, input.KeyDown(code));
    return 1;
  }
  if (lua_type(L, 1) != LUA_TNUMBER) TypeError(L, 1, "key code or name");
  lua_Number value = ArgFinite(L, 1);
  lua_pushboolean(L,
                  value >= 0 && value < kKeyCodes && input.KeyDown(static_cast<uint32_t>(value)));
  return 1;
}

// The pointer's position in the display's buffer coordinates, as the plug-in reports it, and the
// three buttons as the events left them.
int Mouse(lua_State* L) {
  Run& run = RunOf(L);
  DisplayEntry* entry = CheckDisplay(L, 1);
  int32_t x = 0, y = 0;
  PointerPosition(run, entry, &x, &y);
  lua_pushinteger(L, x);
  lua_pushinteger(L, y);
  for (int button = 1; button <= kMouseButtons; ++button)
    lua_pushboolean(L, run.replay.input.MouseButton(button));
  return 2 + kMouseButtons;
}

const luaL_Reg kFunctions[] = {{"key_down", &KeyDown}, {"mouse", &Mouse}, {nullptr, nullptr}};

}  // namespace

void AddInputFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
  lua_createtable(L, 0, static_cast<int>(NamedKeys().size()) + 41);
  for (const NamedKey& key : NamedKeys()) SetInteger(L, key.name, key.code);
  char name[2] = "";
  for (char c = 'a'; c <= 'z'; ++c) {
    name[0] = c;
    SetInteger(L, name, c);
  }
  for (char c = '0'; c <= '9'; ++c) {
    name[0] = c;
    SetInteger(L, name, c);
  }
  for (const char* c = kKeypadCharacters; *c != '\0'; ++c) {
    name[0] = *c;
    SetInteger(L, name, *c);
  }
  lua_setfield(L, -2, "keys");
}

}  // namespace runner
