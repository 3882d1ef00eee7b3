// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/session_format.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runner/media/transform.h"
#include "runner/session/clock.h"
#include "runner/session/session_names.h"

namespace runner {
namespace {

// ---- Reading ------------------------------------------------------------------------------------

// Splits a line into tokens, quoted ones with the escapes Token writes; false with a reason.
bool Tokens(const std::string& line, std::vector<std::string>* tokens, std::string* why) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string token;
    // A quote opens a quoted text only at the start of a token. Inside a bare token, quotes and
    // backslashes are ordinary characters.
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        token += line[i++];
      tokens->push_back(token);
      continue;
    }
    ++i;
    bool closed = false;
    while (i < line.size()) {
      char c = line[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\') {
        token += c;
        continue;
      }
      // A backslash that ends the line leaves `closed` false, so it is reported as an unclosed
      // text.
      if (i >= line.size()) break;
      char e = line[i++];
      if (e == 'n') {
        token += '\n';
      } else if (e == 't') {
        token += '\t';
      } else if (e == 'x' && i + 2 <= line.size() &&
                 std::isxdigit(static_cast<unsigned char>(line[i])) &&
                 std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
        // Exactly two hex digits are cut out before strtol sees them, so \x41B is the letter A
        // followed by a plain B. With fewer than two digits the escape falls through to the
        // refusal below.
        token += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
        i += 2;
      } else if (e == '"' || e == '\\') {
        token += e;
      } else {
        *why = std::string("unknown escape \\") + e;
        return false;
      }
    }
    if (!closed) {
      *why = "a quoted text is not closed";
      return false;
    }
    // An empty quoted text is pushed as an empty token, so the fields after it keep their places.
    tokens->push_back(token);
  }
  return true;
}

// Both bounds are inclusive, and `value` is written only on success. Base 0 lets the text choose
// its notation: 16 and 0x10 are the same number, and a leading 0 means octal, so 010 is 8.
bool WholeNumber(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  // strtoll would turn an empty text into 0 with `end` on the terminator, which the checks below
  // would take for a valid number.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success. Without the reset, an old
  // error would refuse a good number; without the check, an overflow clamped to the largest value
  // would pass when `high` is INT64_MAX.
  errno = 0;
  long long parsed = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Reads one event's fields after "<pass> <kind> <display>"; false with a reason.
class EventReader {
 public:
  // The reader keeps a reference to the tokens, so the vector must outlive it.
  EventReader(const std::vector<std::string>& tokens, size_t first) : tokens_(tokens), at_(first) {}

  // The position moves on only when the number is accepted, so the refusal can still quote the
  // offending token.
  bool Int(const char* what, int64_t low, int64_t high, int64_t* value) {
    if (at_ >= tokens_.size()) return Refuse(std::string("the ") + what + " is missing");
    if (!WholeNumber(tokens_[at_], low, high, value))
      return Refuse(std::string("the ") + what + " '" + tokens_[at_] +
                    "' is not a whole number in " + std::to_string(low) + " to " +
                    std::to_string(high));
    ++at_;
    return true;
  }
  bool Word(const char* what, std::string* value) {
    if (at_ >= tokens_.size()) return Refuse(std::string("the ") + what + " is missing");
    *value = tokens_[at_++];
    return true;
  }
  bool More() const { return at_ < tokens_.size(); }
  // The next optional field: "name=value" or a bare flag.
  bool Option(std::string* name, std::string* value) {
    if (at_ >= tokens_.size()) return false;
    const std::string& t = tokens_[at_++];
    // The split is at the first '=', so a value may hold further ones. A bare flag comes back with
    // an empty value, which is how callers tell repeat from repeat=2.
    size_t eq = t.find('=');
    *name = eq == std::string::npos ? t : t.substr(0, eq);
    *value = eq == std::string::npos ? "" : t.substr(eq + 1);
    return true;
  }
  // Returns false so that a parser can record the reason and fail in one expression; ParseLine
  // fetches the reason through Why.
  bool Refuse(const std::string& why) {
    why_ = why;
    return false;
  }
  const std::string& Why() const { return why_; }

 private:
  const std::vector<std::string>& tokens_;
  size_t at_;
  std::string why_;
};

bool UpOrDown(EventReader& r, bool* down) {
  std::string word;
  if (!r.Word("state (down or up)", &word)) return false;
  if (word != "down" && word != "up") return r.Refuse("expected down or up, not '" + word + "'");
  *down = word == "down";
  return true;
}

// Fields after the key may come in any order. Those left out keep the zeros that SessionEvent
// starts with.
bool ParseKey(EventReader& r, SDL_Event* event, bool* scancodeOfKey) {
  bool down = false;
  std::string name;
  if (!UpOrDown(r, &down) || !r.Word("key", &name)) return false;
  int64_t number = 0;
  SDL_Keycode key = SDLK_UNKNOWN;
  // A hex number gives the keycode directly: 0x61 is 97, the code of the a key. Plain digits are
  // not read as numbers here, so 1 still names the key 1.
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X') &&
      WholeNumber(name, 0, INT32_MAX, &number)) {
    key = static_cast<SDL_Keycode>(number);
  } else {
    // A single letter names its key whatever its case ("A" as SDL names it, or "a").
    std::string lookup = name;
    if (lookup.size() == 1)
      lookup[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lookup[0])));
    key = SDL_GetKeyFromName(lookup.c_str());
    if (key == SDLK_UNKNOWN) return r.Refuse("unknown key '" + name + "'");
  }
  event->type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event->key.state = down ? SDL_PRESSED : SDL_RELEASED;
  // The scancode is left to the key unless a scancode field below clears the flag.
  event->key.keysym.sym = key;
  *scancodeOfKey = true;
  std::string option, value;
  while (r.Option(&option, &value)) {
    if (option == "scancode") {
      int64_t code = 0;
      // The number is tried before the name, so scancode=1 means code 1 and not the key labelled
      // 1.
      if (WholeNumber(value, 0, SDL_NUM_SCANCODES - 1, &code)) {
        event->key.keysym.scancode = static_cast<SDL_Scancode>(code);
        *scancodeOfKey = false;
      } else {
        SDL_Scancode s = SDL_GetScancodeFromName(value.c_str());
        if (s == SDL_SCANCODE_UNKNOWN) return r.Refuse("unknown scancode '" + value + "'");
        event->key.keysym.scancode = s;
        *scancodeOfKey = false;
      }
    } else if (option == "mod") {
      // The mask starts from zero for each mod field, so a second such field replaces the first.
      // Names joined by '+' within one field are combined.
      uint16_t mod = 0;
      std::stringstream names(value);
      std::string m;
      while (std::getline(names, m, '+')) {
        bool known = false;
        for (const Named& n : kModifiers)
          if (m == n.name) {
            mod = static_cast<uint16_t>(mod | n.value);
            known = true;
          }
        if (!known) return r.Refuse("unknown modifier '" + m + "'");
      }
      event->key.keysym.mod = mod;
    } else if (option == "repeat" && value.empty()) {
      event->key.repeat = 1;
    } else {
      return r.Refuse("unknown field '" + option + "' of a key event");
    }
  }
  return true;
}

// Fills in the type and the fields of one event but not its window id, which ParseLine sets
// afterwards. Required fields are read in order, and the first failure stops the reading, so its
// reason is the one kept.
bool ParseEvent(const std::string& kind, EventReader& r, SessionEvent* logged) {
  SDL_Event* event = &logged->event;
  constexpr int64_t kCoordinate = kMaxCoordinate;
  int64_t a = 0, b = 0, c = 0, d = 0;
  std::string option, value;
  if (kind == "key") return ParseKey(r, event, &logged->scancodeOfKey);
  if (kind == "text") {
    std::string text;
    if (!r.Word("text", &text)) return false;
    // The limit is in bytes, not characters, and being strictly below the array's size leaves room
    // for a terminating NUL.
    if (text.empty() || text.size() >= sizeof event->text.text)
      return r.Refuse("a text event holds 1 to " + std::to_string(sizeof event->text.text - 1) +
                      " bytes");
    // SDL's text ends at its first NUL: the rest would be lost without a word.
    if (text.find('\0') != std::string::npos) return r.Refuse("a text event holds no NUL byte");
    event->type = SDL_TEXTINPUT;
    // No terminator is copied; the event was zeroed when it was made, so the byte after the text
    // is already NUL.
    std::memcpy(event->text.text, text.data(), text.size());
    return !r.More() || r.Refuse("more fields than a text event has");
  }
  if (kind == "motion") {
    if (!r.Int("x", -kCoordinate, kCoordinate, &a) || !r.Int("y", -kCoordinate, kCoordinate, &b) ||
        !r.Int("x motion", -kCoordinate, kCoordinate, &c) ||
        !r.Int("y motion", -kCoordinate, kCoordinate, &d))
      return false;
    event->type = SDL_MOUSEMOTION;
    event->motion.x = static_cast<Sint32>(a);
    event->motion.y = static_cast<Sint32>(b);
    event->motion.xrel = static_cast<Sint32>(c);
    event->motion.yrel = static_cast<Sint32>(d);
    while (r.Option(&option, &value)) {
      int64_t buttons = 0;
      if (option != "buttons" || !WholeNumber(value, 0, UINT32_MAX, &buttons))
        return r.Refuse("unknown field '" + option + "' of a motion event");
      // Bit n - 1 stands for button n, so buttons=5 (binary 101) means buttons 1 and 3 are held.
      // Without the field the state stays 0.
      event->motion.state = static_cast<Uint32>(buttons);
    }
    return true;
  }
  if (kind == "button") {
    bool down = false;
    if (!UpOrDown(r, &down) || !r.Int("button", 1, kMostMouseButtons, &a) ||
        !r.Int("x", -kCoordinate, kCoordinate, &b) || !r.Int("y", -kCoordinate, kCoordinate, &c))
      return false;
    event->type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event->button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event->button.button = static_cast<Uint8>(a);
    event->button.x = static_cast<Sint32>(b);
    event->button.y = static_cast<Sint32>(c);
    // One click is the default, set before the options so that clicks=2 can override it.
    event->button.clicks = 1;
    while (r.Option(&option, &value)) {
      int64_t clicks = 0;
      if (option != "clicks" || !WholeNumber(value, 0, 255, &clicks))
        return r.Refuse("unknown field '" + option + "' of a button event");
      event->button.clicks = static_cast<Uint8>(clicks);
    }
    return true;
  }
  if (kind == "wheel") {
    if (!r.Int("x", -kCoordinate, kCoordinate, &a) || !r.Int("y", -kCoordinate, kCoordinate, &b))
      return false;
    event->type = SDL_MOUSEWHEEL;
    event->wheel.x = static_cast<Sint32>(a);
    event->wheel.y = static_cast<Sint32>(b);
    // The precise amounts repeat the whole ones, so code that reads either pair sees the same
    // scroll.
    event->wheel.preciseX = static_cast<float>(a);
    event->wheel.preciseY = static_cast<float>(b);
    event->wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    while (r.Option(&option, &value)) {
      if (option != "flipped" || !value.empty())
        return r.Refuse("unknown field '" + option + "' of a wheel event");
      event->wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    }
    return true;
  }
  if (kind == "window") {
    std::string name;
    if (!r.Word("window event", &name)) return false;
    bool known = false;
    for (const Named& w : kWindowEvents)
      if (name == w.name) {
        event->window.event = static_cast<Uint8>(w.value);
        known = true;
      }
    if (!known) return r.Refuse("unknown window event '" + name + "'");
    event->type = SDL_WINDOWEVENT;
    // The two values are optional only as a pair: once one is present, the second Int refuses a
    // line that lacks the other.
    if (r.More()) {
      const Uint8 what = event->window.event;
      const bool sized = what == SDL_WINDOWEVENT_RESIZED || what == SDL_WINDOWEVENT_SIZE_CHANGED;
      const bool moved = what == SDL_WINDOWEVENT_MOVED;
      // The event decides the range: a resize to 0 by 600 is refused because a side is at least 1,
      // while a move may go to negative positions.
      const int64_t low = sized ? 1 : moved ? -kCoordinate : INT32_MIN;
      const int64_t high = sized ? kMaxSide : moved ? kCoordinate : INT32_MAX;
      if (!r.Int(sized   ? "width"
                 : moved ? "x"
                         : "first value",
                 low, high, &a) ||
          !r.Int(sized   ? "height"
                 : moved ? "y"
                         : "second value",
                 low, high, &b))
        return false;
      event->window.data1 = static_cast<Sint32>(a);
      event->window.data2 = static_cast<Sint32>(b);
    }
    return !r.More() || r.Refuse("more fields than a window event has");
  }
  return r.Refuse("unknown kind of event '" + kind +
                  "'");  // ParseLine lets only the kinds above in
}

// One line of a session file; false with a reason.
bool ParseLine(const std::vector<std::string>& tokens, uint64_t* lastPass, Session* session,
               std::string* why) {
  // The caller passes at least one token. Passes start at 1, which leaves 0 free to mean "no end
  // line yet" in `session->end`.
  int64_t pass = 0;
  if (!WholeNumber(tokens[0], 1, INT64_MAX, &pass)) {
    *why = "a line starts with its pass, a whole number from 1, not '" + tokens[0] + "'";
    return false;
  }
  // Equal passes are allowed, since one pass can hold several events and a dt: 3, 3, 5 is
  // accepted, and a 4 after that is refused.
  if (static_cast<uint64_t>(pass) < *lastPass) {
    *why = "pass " + tokens[0] + " comes after pass " + std::to_string(*lastPass);
    return false;
  }
  *lastPass = static_cast<uint64_t>(pass);
  if (tokens.size() < 2) {
    *why = "the line has no kind after its pass";
    return false;
  }
  const std::string& kind = tokens[1];
  // This stands before the test for an end line, so a second end line is refused as well.
  if (session->end != 0) {
    *why = "nothing comes after the end line (pass " + std::to_string(session->end) + ")";
    return false;
  }
  if (kind == "end") {
    if (tokens.size() != 2) {
      *why = "an end line has nothing after 'end'";
      return false;
    }
    session->end = static_cast<uint64_t>(pass);
    return true;
  }
  if (kind == "clock") {
    if (tokens.size() != 3 || tokens[2] != "real") {
      *why = "a clock line says 'clock real': the dts were measured on the real clock";
      return false;
    }
    session->realClock = true;
    return true;
  }
  if (kind == "dt") {
    // strtod runs only when there are exactly three tokens; otherwise `end` stays null, and the
    // count test below must come first to keep it from being read.
    char* end = nullptr;
    double dt = tokens.size() == 3 ? std::strtod(tokens[2].c_str(), &end) : NAN;
    // The range test is written as a negation because strtod accepts "nan", and every comparison
    // with NaN is false.
    if (tokens.size() != 3 || *end != '\0' || !(dt >= 0 && dt <= kLongestDt)) {
      *why = "a dt line gives one number of seconds, 0 to " +
             std::to_string(static_cast<int>(kLongestDt));
      return false;
    }
    session->dts.push_back({static_cast<uint64_t>(pass), dt});
    return true;
  }
  if (kind != "key" && kind != "text" && kind != "motion" && kind != "button" && kind != "wheel" &&
      kind != "window") {
    *why = "unknown kind of line '" + kind +
           "' (dt, clock, end, key, text, motion, button, wheel, window)";
    return false;
  }
  SessionEvent logged;
  logged.pass = static_cast<uint64_t>(pass);
  // Index 3 skips the pass, the kind and the display.
  EventReader r(tokens, 3);
  int64_t display = 0;
  if (tokens.size() < 3 || !WholeNumber(tokens[2], 0, INT32_MAX, &display)) {
    *why = kind + " line: the display, a whole number from 0, is missing";
    return false;
  }
  if (!ParseEvent(kind, r, &logged)) {
    *why = kind + " line: " + r.Why();
    return false;
  }
  // This must follow ParseEvent, because WindowIdOf chooses the member by the event's type.
  WindowIdOf(logged.event) = static_cast<uint32_t>(display);
  session->events.push_back(logged);
  return true;
}

// The longest line a session file may hold: its lines are a few dozen bytes, a comment longer.
constexpr size_t kLongestLine = 65536;

// The next line, without its line end, read no further than kLongestLine bytes; false at the end
// of the file. `tooLong` says the line went on past that.
bool ReadLine(std::istream& in, std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  std::streambuf* buffer = in.rdbuf();
  // `c` is an int so that a byte of 0xFF stays distinct from the end of the file. Reading the
  // buffer directly leaves the stream's state flags alone, so the return value is what ends the
  // callers' loops.
  for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
    if (c == '\n') return true;
    // A line of exactly 65536 bytes still passes if its line end comes next; one more byte makes
    // it too long. The rest of such a line stays unread, so both callers stop there.
    if (line->size() == kLongestLine) {
      *tooLong = true;
      return true;
    }
    line->push_back(static_cast<char>(c));
  }
  // A last line without a line end is still returned, while a file that ends in one gives no extra
  // empty line.
  return !line->empty();
}

}  // namespace

bool IsSessionFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  bool tooLong = false;
  while (ReadLine(file, &line, &tooLong)) {
    if (tooLong) return false;
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    // Only the start of the first line that is neither blank nor a comment is compared;
    // ParseSession also refuses text after the header.
    return line.compare(start, sizeof kSessionHeader - 1, kSessionHeader) == 0;
  }
  // Nothing but blank lines and comments counts as empty.
  return true;
}

bool ReadSession(const std::string& path, Session* session, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return ParseSession(file, path, session, error);
}

// The session is reset first, so nothing of an earlier one remains. After a failure it may hold
// the lines read before the bad one, so use it only when this returns true.
bool ParseSession(std::istream& file, const std::string& path, Session* session,
                  std::string* error) {
  *session = Session{};
  std::string line;
  // Blank lines and comments are counted too, so the number in a message matches what an editor
  // shows.
  uint64_t number = 0;
  uint64_t lastPass = 0;
  bool header = false;
  bool tooLong = false;
  while (ReadLine(file, &line, &tooLong)) {
    ++number;
    if (tooLong) {
      *error = path + ":" + std::to_string(number) + ": a line of a session file is at most " +
               std::to_string(kLongestLine) + " bytes";
      return false;
    }
    // A byte-order mark, as some editors write at the top of a UTF-8 file, is no part of it.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    std::vector<std::string> tokens;
    std::string why;
    size_t start = line.find_first_not_of(" \t\r");
    bool blank = start == std::string::npos || line[start] == '#';
    if (!blank && !header) {
      // `sizeof` counts the terminating NUL, hence the - 1. Blanks may follow the header but
      // nothing else may, so "tarnwick input 10" is refused although it begins with the right
      // text.
      if (line.substr(start, sizeof kSessionHeader - 1) != kSessionHeader ||
          line.find_first_not_of(" \t\r", start + sizeof kSessionHeader - 1) != std::string::npos)
        why = std::string("a session file starts with the line '") + kSessionHeader + "'";
      header = true;
    } else if (!blank && Tokens(line, &tokens, &why) && !tokens.empty()) {
      // The result can be ignored because a failure always leaves its reason in `why`, which is
      // tested next.
      ParseLine(tokens, &lastPass, session, &why);
    }
    if (!why.empty()) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  if (!header) {
    *error =
        path + ": the file is empty; a session file starts with the line '" + kSessionHeader + "'";
    return false;
  }
  // Without an end line the session ends at its last line's pass: lines at passes 3 and 7 give 7.
  // A file with only the header leaves 0.
  if (session->end == 0) session->end = lastPass;
  return true;
}

}  // namespace runner
