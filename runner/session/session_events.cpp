// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The kinds of SDL event a session keeps, and the fields every one of them has.
#include <cstring>

#include "runner/session/session_format.h"

namespace runner {

bool IsInputEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_WINDOWEVENT:
      return true;
    default:
      return false;
  }
}

// The window id every kind of input event carries, at the same place in each.
uint32_t& WindowIdOf(SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    default:
      return event.window.windowID;
  }
}

bool SameEvent(const SDL_Event& a, const SDL_Event& b) {
  SDL_Event copy = a;
  copy.common.timestamp = b.common.timestamp;
  return std::memcmp(&copy, &b, sizeof copy) == 0;
}

}  // namespace runner
