// The input session format both ways: every kind of event written as a line reads back as the
// same event, and lines that do not parse are refused with their line and reason.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <sstream>
#include <string>

#include "runner/session/session_format.h"

namespace {

class SessionFormat : public ::testing::Test {
 protected:
  // SDL's keyboard knows its keys once its video is started.
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
};

bool Parse(const std::string& text, runner::Session* session, std::string* error) {
  std::istringstream in(text);
  return runner::ParseSession(in, "s.txt", session, error);
}

SDL_Event Key(Uint32 type, SDL_Keycode key, Uint16 mod, bool repeat) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event Text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  return e;
}

SDL_Event Motion(int x, int y, int dx, int dy, Uint32 buttons) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  e.motion.state = buttons;
  return e;
}

SDL_Event Button(Uint32 type, int button, int x, int y, int clicks) {
  SDL_Event e{};
  e.type = type;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.button = static_cast<Uint8>(button);
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = static_cast<Uint8>(clicks);
  return e;
}

SDL_Event Wheel(int x, int y, bool flipped) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  e.wheel.preciseX = static_cast<float>(x);
  e.wheel.preciseY = static_cast<float>(y);
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

SDL_Event Window(Uint8 event, int a, int b) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  e.window.data1 = a;
  e.window.data2 = b;
  return e;
}

TEST_F(SessionFormat, EveryKindOfEventReadsBackAsWritten) {
  SDL_Event oddScancode = Key(SDL_KEYUP, SDLK_a, 0, false);
  oddScancode.key.keysym.scancode = SDL_SCANCODE_Q;  // an A on another layout's key
  const SDL_Event events[] = {
      Key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT | KMOD_CAPS, true),
      Key(SDL_KEYDOWN, SDLK_LEFT, 0, false),
      Key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT, false),
      oddScancode,
      Text("a \"quoted\" \\ line\n\ttab"),
      Text("\xC3\xA9t\xC3\xA9"),
      Motion(10, -20, -3, 4, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK),
      Button(SDL_MOUSEBUTTONDOWN, 3, 5, 6, 2),
      Button(SDL_MOUSEBUTTONUP, 1, 0, 0, 1),
      Wheel(-1, 2, true),
      Wheel(0, -3, false),
      Window(SDL_WINDOWEVENT_RESIZED, 400, 300),
      Window(SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0),
  };
  for (const SDL_Event& written : events) {
    SDL_Event withDisplay = written;
    runner::WindowIdOf(withDisplay) = 2;
    std::string line = runner::EventLine(withDisplay, 2);
    SCOPED_TRACE(line);
    ASSERT_FALSE(line.empty());
    runner::Session session;
    std::string error;
    ASSERT_TRUE(Parse(std::string(runner::kSessionHeader) + "\n7 " + line + "\n", &session, &error))
        << error;
    ASSERT_EQ(session.events.size(), 1u);
    const runner::SessionEvent& read = session.events[0];
    EXPECT_EQ(read.pass, 7u);
    SDL_Event event = read.event;
    if (read.scancodeOfKey)
      event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
    EXPECT_TRUE(runner::SameEvent(event, withDisplay));
  }
}

TEST_F(SessionFormat, DtAndEndLinesGiveTheClockAndTheLastPass) {
  runner::Session session;
  std::string error;
  ASSERT_TRUE(Parse("# a comment\n\ntarnwick input 1\n" + runner::DtLine(1, 1.0 / 60) + "\n" +
                        runner::DtLine(5, 0.1) + "\n9 end\n",
                    &session, &error))
      << error;
  ASSERT_EQ(session.dts.size(), 2u);
  EXPECT_EQ(session.dts[0].dt, 1.0 / 60);  // exactly the double written
  EXPECT_EQ(session.dts[1].pass, 5u);
  EXPECT_EQ(session.end, 9u);
  // Without an end line the last line's pass ends the session.
  ASSERT_TRUE(Parse("tarnwick input 1\n3 key 1 down A\n12 key 1 up A\n", &session, &error));
  EXPECT_EQ(session.end, 12u);
}

// A byte-order mark at the top, as editors on some systems write, is no part of the header; a
// clock line marks a session recorded on the real clock.
TEST_F(SessionFormat, AByteOrderMarkIsNoPartOfTheHeader) {
  runner::Session session;
  std::string error;
  ASSERT_TRUE(Parse("\xEF\xBB\xBFtarnwick input 1\n" + runner::ClockLine() + "\n2 wheel 1 0 1\n",
                    &session, &error))
      << error;
  EXPECT_TRUE(session.realClock);
  EXPECT_EQ(session.events.size(), 1u);
}

struct BadSession {
  const char* text;
  const char* error;
};

class SessionFormatErrors : public SessionFormat,
                            public ::testing::WithParamInterface<BadSession> {};

TEST_P(SessionFormatErrors, NameTheLineAndTheReason) {
  runner::Session session;
  std::string error;
  EXPECT_FALSE(Parse(GetParam().text, &session, &error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFormatErrors,
    ::testing::Values(
        BadSession{"",
                   "s.txt: the file is empty; a session file starts with the line 'tarnwick "
                   "input 1'"},
        BadSession{"tarnwick input 2\n",
                   "s.txt:1: a session file starts with the line 'tarnwick input 1'"},
        BadSession{"tarnwick input 1\n5 key 1 down A\n4 key 1 up A\n",
                   "s.txt:3: pass 4 comes after pass 5"},
        BadSession{"tarnwick input 1\n1 jump 1\n",
                   "s.txt:2: unknown kind of line 'jump' (dt, clock, end, key, text, motion, "
                   "button, wheel, window)"},
        BadSession{"tarnwick input 1\n1 key 1 down NoSuchKey\n",
                   "s.txt:2: key line: unknown key 'NoSuchKey'"},
        BadSession{"tarnwick input 1\n1 text 1 \"open\n", "s.txt:2: a quoted text is not closed"},
        BadSession{"tarnwick input 1\n1 dt -1\n",
                   "s.txt:2: a dt line gives one number of seconds, 0 to 3600"},
        BadSession{"tarnwick input 1\n1 motion 1 5\n", "s.txt:2: motion line: the y is missing"},
        BadSession{"tarnwick input 1\n0 end\n",
                   "s.txt:2: a line starts with its pass, a whole number from 1, not '0'"},
        // An end line is the last: lines after it, or a second one, would be dropped unseen.
        BadSession{"tarnwick input 1\n5 end\n6 key 1 down A\n",
                   "s.txt:3: nothing comes after the end line (pass 5)"},
        BadSession{"tarnwick input 1\n5 end\n9 end\n",
                   "s.txt:3: nothing comes after the end line (pass 5)"},
        // SDL's text ends at its first NUL byte.
        BadSession{"tarnwick input 1\n1 text 1 \"a\\x00b\"\n",
                   "s.txt:2: text line: a text event holds no NUL byte"},
        BadSession{"tarnwick input 1\n1 clock fast\n",
                   "s.txt:2: a clock line says 'clock real': the dts were measured on the real "
                   "clock"},
        // Numbers past their ranges: a button's bit in a 32-bit state, a window's size and place.
        BadSession{"tarnwick input 1\n1 button 1 down 40 5 5\n",
                   "s.txt:2: button line: the button '40' is not a whole number in 1 to 32"},
        BadSession{"tarnwick input 1\n1 button 1 down 0 5 5\n",
                   "s.txt:2: button line: the button '0' is not a whole number in 1 to 32"},
        BadSession{"tarnwick input 1\n1 window 1 resized 20000 100\n",
                   "s.txt:2: window line: the width '20000' is not a whole number in 1 to 16384"},
        BadSession{"tarnwick input 1\n1 window 1 size_changed 100 -3\n",
                   "s.txt:2: window line: the height '-3' is not a whole number in 1 to 16384"},
        BadSession{"tarnwick input 1\n1 window 1 moved 99999999 0\n",
                   "s.txt:2: window line: the x '99999999' is not a whole number in -16777216 to "
                   "16777216"},
        BadSession{"tarnwick input 1\n1 motion 1 0 0 0 99999999\n",
                   "s.txt:2: motion line: the y motion '99999999' is not a whole number in "
                   "-16777216 to 16777216"}));

// A line is read no further than its limit: a file of one endless line is refused, not held.
TEST_F(SessionFormat, AnEndlessLineIsRefusedWithItsNumber) {
  runner::Session session;
  std::string error;
  EXPECT_FALSE(Parse("tarnwick input 1\n# " + std::string(100000, 'x') + "\n", &session, &error));
  EXPECT_EQ(error, "s.txt:2: a line of a session file is at most 65536 bytes");
  // A last line without its line end still reads.
  ASSERT_TRUE(Parse("tarnwick input 1\n3 end", &session, &error)) << error;
  EXPECT_EQ(session.end, 3u);
}

// The ends of each range read, so that recordings keep every button and size SDL gives.
TEST_F(SessionFormat, NumbersAtTheEndsOfTheirRangesRead) {
  runner::Session session;
  std::string error;
  ASSERT_TRUE(
      Parse("tarnwick input 1\n1 button 1 down 32 0 0\n2 button 1 up 1 0 0\n"
            "3 window 1 resized 16384 1\n4 window 1 moved -16777216 16777216\n",
            &session, &error))
      << error;
  ASSERT_EQ(session.events.size(), 4u);
  EXPECT_EQ(session.events[0].event.button.button, 32);
  EXPECT_EQ(session.events[2].event.window.data1, 16384);
  EXPECT_EQ(session.events[3].event.window.data1, -16777216);
}

}  // namespace
