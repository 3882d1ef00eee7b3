// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// The text format of input sessions (--record writes it, --replay reads it; docs/scripting.md
// describes it): a header line, then one line an event or a dt, each with the pass of the main
// loop it belongs to. Events are SDL's input events, with the ordinal of their display (1 for
// the first display the run opened; 0 for no window) in place of the window id.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace runner {

constexpr char kSessionHeader[] = "tarnwick input 1";

// The ranges of a session's numbers, checked when it is read, so that nothing later shifts or
// indexes past them: mouse buttons 1 to 32 (a button state is 32 bits, one a button), positions
// and motions within the runner's coordinates (kMaxCoordinate), a window's new size 1 to kMaxSide
// a side.
constexpr int kMostMouseButtons = 32;

struct SessionEvent {
  uint64_t pass = 0;
  SDL_Event event{};  // its window id field holds the display's ordinal
  // A key whose scancode the line leaves to its key: found when the event is pushed, once SDL
  // knows the keyboard.
  bool scancodeOfKey = false;
};

struct SessionDt {
  uint64_t pass = 0;
  double dt = 0;
};

struct Session {
  std::vector<SessionEvent> events;
  std::vector<SessionDt> dts;
  uint64_t end = 0;  // the last pass: the `end` line's, else the last line's
  // The dts were measured on the real clock (a `clock real` line): the loop catches up no more
  // than a quarter second after a stall, as it did when they were recorded.
  bool realClock = false;
};

// Reads a session file; false with "<file>:<line>: <reason>" for the first line that does not
// parse (or "<file>: <reason>").
bool ReadSession(const std::string& path, Session* session, std::string* error);
// The same from a stream, `name` standing for the file in messages.
bool ParseSession(std::istream& in, const std::string& name, Session* session, std::string* error);

// Whether the file is a session file, or empty: a recording may go over it. False for a file that
// cannot be read.
bool IsSessionFile(const std::string& path);

// Whether a session keeps events of this kind: keys, text, mouse motion and buttons, the wheel,
// window events.
bool IsInputEvent(const SDL_Event& event);
// The window id every kind of input event carries, at the same place in each.
uint32_t& WindowIdOf(SDL_Event& event);
// Whether two events are the same but for their time stamps.
bool SameEvent(const SDL_Event& a, const SDL_Event& b);

// The line of an event of display `display` (without its pass), as ParseSession reads it back;
// empty for an event a session does not keep.
std::string EventLine(const SDL_Event& event, int display);
// The line of a session recorded on the real clock.
std::string ClockLine();
// "<pass> dt <seconds>", the seconds as exactly as a double holds them.
std::string DtLine(uint64_t pass, double dt);

}  // namespace runner
