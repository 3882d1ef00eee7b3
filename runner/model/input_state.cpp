// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
#include "runner/model/input_state.h"

#include <array>
#include <cstring>

#include "plugin/interface.h"

namespace runner {
namespace {

// Turns key codes into names and back, and tracks which keys and mouse buttons are down. Key names
// come from this table or, for single characters, from the character itself. KeyOf folds capitals
// before a code is looked up or stored, so a press with Shift and a release without it reach the
// same bit. Follow writes the state that KeyDown reads, so events must be passed to it in the
// order they happened.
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

// A letter's code with and without Shift is one key: the lower-case code.
uint32_t KeyOf(uint32_t code) {
  return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
}

}  // namespace

std::span<const NamedKey> NamedKeys() {
  return kNamedKeys;
}

// A named key, a letter (in lower case, however Shift was), a digit or a keypad operator.
const char* KeyName(uint32_t code) {
  // One static string for each ASCII code, so the returned pointer stays valid after the call.
  static constexpr auto kCharacters = [] {
    std::array<std::array<char, 2>, 128> names{};
    for (int c = 0; c < 128; ++c) names[c] = {static_cast<char>(c), '\0'};
    return names;
  }();
  code = KeyOf(code);
  // strchr also finds the terminator for code 0, and it narrows its argument to a char: without
  // the 0x80 bound, 0x12A could pass for '*' (0x2A).
  if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9') ||
      (code != 0 && code < 0x80 && std::strchr(kKeypadCharacters, static_cast<int>(code))))
    return kCharacters[code].data();
  for (const NamedKey& key : kNamedKeys)
    if (key.code == code) return key.name;
  return nullptr;
}

bool KeyCode(const char* name, size_t length, uint32_t* code) {
  // KeyName folds case and would accept "A", so capitals are refused separately: "a" gives 0x61,
  // "A" gives false.
  if (length == 1 && KeyName(static_cast<unsigned char>(name[0])) != nullptr &&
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

bool InputState::KeyDown(uint32_t code) const {
  // The bound comes first because bitset::test throws for a position out of range.
  return code < kKeyCodes && keysDown_.test(KeyOf(code));
}

bool InputState::Follow(const host::PostedEvent& event) {
  const int32_t* w = event.record.words;
  if (event.type == kEventKey) {
    uint32_t key = KeyOf(static_cast<uint32_t>(w[0]));
    // A negative word becomes a huge unsigned code and is dropped here too.
    if (key >= kKeyCodes) return false;
    bool pressed = w[1] != 0;
    // Must be read before the bit is set: press, press, release returns false, true, false.
    bool repeat = pressed && keysDown_.test(key);
    keysDown_.set(key, pressed);
    return repeat;
  }
  if (event.type == kEventMouse && w[2] >= 1 && w[2] <= kMouseButtons)
    mouseButtons_[w[2]] = w[3] != 0;
  return false;
}

}  // namespace runner
