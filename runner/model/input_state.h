// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The input state scripts read: which keys are down and the mouse's buttons, following the key
// and mouse events the plug-in posts as the main loop takes them; a letter counts as one key
// whether Shift was held or not. Keys also go by name: the names of `tarnwick.keys`, which key
// events carry as `key`.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/events.h"

namespace runner {

// The host's key codes reach 0x122; characters are their own codes.
constexpr uint32_t kKeyCodes = 0x200;
constexpr int kMouseButtons = 3;  // 1 left, 2 right, 3 middle

struct NamedKey {
  const char* name;
  uint32_t code;
};
// The special keys by the host's codes; letters and digits go by their characters.
std::span<const NamedKey> NamedKeys();
// The keypad's operators, which come as their characters, as its digits do.
constexpr char kKeypadCharacters[] = "*+-./";

// The name of the key a key event's code is for, as `tarnwick.keys` names it: the same with and
// without Shift; null for a code that names no key.
const char* KeyName(uint32_t code);
// The code of a key's name; false for a name of no key.
bool KeyCode(const char* name, size_t length, uint32_t* code);

class InputState {
 public:
  // Follows a posted event; returns whether it is a repeated press of a key already down.
  bool Follow(const host::PostedEvent& event);
  bool KeyDown(uint32_t code) const;
  bool MouseButton(int button) const { return mouseButtons_[button]; }

 private:
  std::bitset<kKeyCodes> keysDown_;
  bool mouseButtons_[kMouseButtons + 1] = {};
};

}  // namespace runner
