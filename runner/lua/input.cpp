// Input state for scripts: named key codes, whether a key is down, and the mouse's position and
// buttons. The state follows the key and mouse events the plug-in posts, as the main loop takes
// them; a letter counts as one key whether Shift was held or not. Keys also go by name: the
// names of `tarnwick.keys`, which key events carry as `key`.
#include <bitset>
#include <cstring>

#include "host/events.h"
#include "plugin/interface.h"
#include "runner/lua/args.h"
#include "runner/model/state.h"

namespace runner {
namespace {

// The host's key codes reach 0x122; characters are their own codes.
constexpr uint32_t kKeyCodes = 0x200;
std::bitset<kKeyCodes> keysDown;

constexpr int kMouseButtons = 3;  // 1 left, 2 right, 3 middle
bool mouseButtons[kMouseButtons + 1] = {};

// A letter's code with and without Shift is one key: the lower-case code.
uint32_t KeyOf(uint32_t code) {
  return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
}

struct NamedKey {
  const char* name;
  uint32_t code;
};

// The special keys by the host's codes; letters and digits are added as their characters.
constexpr NamedKey kNamedKeys[] = {
    {"up", 0x100},          {"down", 0x101},  {"right", 0x102},  {"left", 0x103},
    {"f1", 0x105},          {"f2", 0x106},    {"f3", 0x107},     {"f4", 0x108},
    {"f5", 0x109},          {"f6", 0x10A},    {"f7", 0x10B},     {"f8", 0x10C},
    {"f9", 0x10D},          {"f10", 0x10E},   {"f11", 0x116},    {"f12", 0x117},
    {"f13", 0x11F},         {"f14", 0x120},   {"f15", 0x121},    {"f16", 0x122},
    {"backspace", 0x10F},   {"tab", 0x110},   {"enter", 0x111},  {"return", 0x112},
    {"escape", 0x113},      {"space", 0x114}, {"delete", 0x115}, {"insert", 0x118},
    {"home", 0x119},        {"end", 0x11A},   {"pageup", 0x11B}, {"pagedown", 0x11C},
    {"printscreen", 0x11D}, {"pause", 0x11E},
};

// The keypad's operators come as their characters, as its digits do.
constexpr char kKeypadCharacters[] = "*+-./";

// The name of a key code: a named key, a letter (in lower case, however Shift was), a digit or
// a keypad operator; null for a code that names no key.
const char* NameOf(uint32_t code) {
  static char characters[128][2];
  code = KeyOf(code);
  if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9') ||
      (code != 0 && code < 0x80 && std::strchr(kKeypadCharacters, static_cast<int>(code)))) {
    characters[code][0] = static_cast<char>(code);
    return characters[code];
  }
  for (const NamedKey& key : kNamedKeys)
    if (key.code == code) return key.name;
  return nullptr;
}

// The code of a key's name; false for a name of no key.
bool CodeOf(const char* name, size_t length, uint32_t* code) {
  if (length == 1 && NameOf(static_cast<unsigned char>(name[0])) != nullptr &&
      !(name[0] >= 'A' && name[0] <= 'Z')) {
    *code = static_cast<unsigned char>(name[0]);
    return true;
  }
  for (const NamedKey& key : kNamedKeys)
    if (std::strlen(key.name) == length && std::memcmp(key.name, name, length) == 0) {
      *code = key.code;
      return true;
    }
  return false;
}

// A key by its code or by its name.
int KeyDown(lua_State* L) {
  bool down = false;
  if (lua_type(L, 1) == LUA_TSTRING) {
    size_t length = 0;
    const char* name = lua_tolstring(L, 1, &length);
    uint32_t code = 0;
    if (!CodeOf(name, length, &code)) ArgError(L, 1, "no key is named '%s'", name);
    lua_pushboolean(L, keysDown.test(code));
    return 1;
  }
  if (lua_type(L, 1) != LUA_TNUMBER) TypeError(L, 1, "key code or name");
  lua_Number value = ArgFinite(L, 1);
  if (value >= 0 && value < kKeyCodes) down = keysDown.test(KeyOf(static_cast<uint32_t>(value)));
  lua_pushboolean(L, down);
  return 1;
}

// The pointer's position in the display's buffer coordinates, as the plug-in reports it, and the
// three buttons as the events left them.
int Mouse(lua_State* L) {
  PushPointerPosition(L, CheckDisplay(L, 1));
  for (int button = 1; button <= kMouseButtons; ++button) lua_pushboolean(L, mouseButtons[button]);
  return 2 + kMouseButtons;
}

const luaL_Reg kFunctions[] = {{"key_down", &KeyDown}, {"mouse", &Mouse}, {nullptr, nullptr}};

}  // namespace

void AddInputFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
  lua_createtable(L, 0, static_cast<int>(std::size(kNamedKeys)) + 41);
  for (const NamedKey& key : kNamedKeys) SetInteger(L, key.name, key.code);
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

const char* KeyName(uint32_t code) {
  return NameOf(code);
}

void ForgetInputState() {
  keysDown.reset();
  for (bool& button : mouseButtons) button = false;
}

bool FollowInput(const host::PostedEvent& event) {
  const int32_t* w = event.record.words;
  if (event.type == kEventKey) {
    uint32_t key = KeyOf(static_cast<uint32_t>(w[0]));
    if (key >= kKeyCodes) return false;
    bool pressed = w[1] != 0;
    bool repeat = pressed && keysDown.test(key);
    keysDown.set(key, pressed);
    return repeat;
  }
  if (event.type == kEventMouse && w[2] >= 1 && w[2] <= kMouseButtons)
    mouseButtons[w[2]] = w[3] != 0;
  return false;
}

}  // namespace runner
