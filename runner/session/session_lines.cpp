// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The lines of a session file as the recorder writes them: events, the clock line, dts.
#include "runner/session/session_format.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "runner/session/session_names.h"

namespace runner {
namespace {

// A token as the reader takes it back: quoted when asked, or when it is empty or holds a space, a
// quote, a backslash or a control character.
std::string Token(const std::string& text, bool quote = false) {
  bool plain = !quote && !text.empty();
  for (unsigned char c : text)
    if (c <= ' ' || c == '"' || c == '\\' || c == 0x7F) plain = false;
  if (plain) return text;
  std::string out = "\"";
  // The bytes are taken as unsigned, so those of UTF-8 text (0x80 and up) are not mistaken for
  // negative control values where char is signed; they pass through unescaped.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < ' ' || c == 0x7F) {
      // Room for the backslash, the x, two digits and the terminator: byte 0x1B becomes \x1B.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A key goes by its SDL name only when SDL turns that name back into the same key; otherwise its
// code is written in hexadecimal, so no key is lost or confused with another. Names pass through
// Token because some hold a space, such as "Left Shift".
std::string KeyToken(SDL_Keycode key) {
  const char* name = SDL_GetKeyName(key);
  if (name == nullptr || name[0] == '\0' || SDL_GetKeyFromName(name) != key) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(key));
    return hex;
  }
  return Token(name);
}

std::string Modifiers(uint16_t mod) {
  std::string out;
  for (const Named& m : kModifiers) {
    if ((mod & m.value) == 0) continue;
    if (!out.empty()) out += '+';
    out += m.name;
  }
  return out;
}

}  // namespace

// Returns an empty string for an event the format has no line for, so a caller has to expect one.
// Optional fields are written only when they differ from their usual value.
std::string EventLine(const SDL_Event& event, int display) {
  std::ostringstream line;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Keysym& key = event.key.keysym;
      line << "key " << display << (event.type == SDL_KEYDOWN ? " down " : " up ")
           << KeyToken(key.sym);
      // The scancode is left out when the current keyboard layout already leads from the key to
      // it. Otherwise its name is used if SDL maps that back to the same scancode, else its
      // number.
      if (SDL_GetScancodeFromKey(key.sym) != key.scancode) {
        const char* name = SDL_GetScancodeName(key.scancode);
        if (name[0] != '\0' && SDL_GetScancodeFromName(name) == key.scancode)
          line << " scancode=" << Token(name);
        else
          line << " scancode=" << static_cast<int>(key.scancode);
      }
      if (key.mod != 0) line << " mod=" << Modifiers(key.mod);
      if (event.key.repeat != 0) line << " repeat";
      break;
    }
    case SDL_TEXTINPUT:
      line << "text " << display << " " << Token(event.text.text, true);
      break;
    case SDL_MOUSEMOTION:
      line << "motion " << display << " " << event.motion.x << " " << event.motion.y << " "
           << event.motion.xrel << " " << event.motion.yrel;
      // The state is a mask of held buttons: left (1) and right (4) together give buttons=5.
      if (event.motion.state != 0) line << " buttons=" << event.motion.state;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // SDL keeps the button number in a byte, which a stream would print as a character, hence
      // the cast.
      line << "button " << display << (event.type == SDL_MOUSEBUTTONDOWN ? " down " : " up ")
           << static_cast<int>(event.button.button) << " " << event.button.x << " "
           << event.button.y;
      if (event.button.clicks != 1) line << " clicks=" << static_cast<int>(event.button.clicks);
      break;
    case SDL_MOUSEWHEEL:
      line << "wheel " << display << " " << event.wheel.x << " " << event.wheel.y;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) line << " flipped";
      break;
    case SDL_WINDOWEVENT: {
      const char* name = nullptr;
      for (const Named& w : kWindowEvents)
        if (w.value == event.window.event) name = w.name;
      if (name == nullptr) return "";
      line << "window " << display << " " << name;
      // Both numbers are written as soon as one is not zero, so a move to 0, 40 keeps its first
      // number.
      if (event.window.data1 != 0 || event.window.data2 != 0)
        line << " " << event.window.data1 << " " << event.window.data2;
      break;
    }
    default:
      return "";
  }
  return line.str();
}

std::string ClockLine() {
  return "1 clock real";
}

// Seventeen significant digits bring any finite double back exactly; 0.1 in pass 7 gives "7 dt
// 0.10000000000000001".
std::string DtLine(uint64_t pass, double dt) {
  char line[64];
  std::snprintf(line, sizeof line, "%" PRIu64 " dt %.17g", pass, dt);
  return line;
}

}  // namespace runner
