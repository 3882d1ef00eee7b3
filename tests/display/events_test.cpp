// Event translation: SDL events of the plug-in's windows, pushed into SDL's real queue, become host
// events; pacing, refusals, quitting and waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/display_record.h"
#include "host/events.h"
#include "host/runtime.h"
#include "os/os_library.h"
#include "plugin/plugin_info.h"
#include "tests/support/display_helpers.h"

namespace {

using host::OptionList;
using test::OpenTestDisplay;
using test::PluginTest;

// Expected in the qualifier word of every key event, even with no modifier held; modifier bits are
// or-ed onto it, so left shift gives 0x80010000. The value does not fit int32_t, so the braced
// expectations need the explicit cast.
constexpr uint32_t kQualifierAlways = 0x80000000;

// A posted event reduced to what the tests compare. The two display pointers are left out because
// Taken checks them, so whole sequences can be compared with one EXPECT_EQ.
struct Posted {
  int32_t type;
  std::vector<int32_t> words;  // the record's words after the display, five in all
  bool operator==(const Posted&) const = default;
};

// GoogleTest uses this to print mismatches, also for each element of a vector. Negative words
// appear in two's complement: -45 prints as 0xffffffd3.
std::ostream& operator<<(std::ostream& out, const Posted& p) {
  out << "type " << p.type << " {";
  for (int32_t w : p.words) out << " 0x" << std::hex << w << std::dec;
  return out << " }";
}

// Pads the expected words to five with zeros, so an expectation also demands that the words it
// does not list are zero: {0, 3, 0} becomes {0, 3, 0, 0, 0}.
Posted Event(int32_t type, std::vector<int32_t> words) {
  words.resize(5, 0);
  return {type, words};
}

// Clears the whole union, not just the member in use, so that every field a test does not set
// reads as zero.
SDL_Event Blank(uint32_t type) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  return e;
}

// The window is given by its SDL id, as in real events. The modifiers travel inside the event, so
// no key state has to be set up in SDL, and down picks the type and the state together to keep
// them consistent.
SDL_Event Key(uint32_t window, SDL_Keycode sym, uint16_t mod = 0, bool down = true) {
  SDL_Event e = Blank(down ? SDL_KEYDOWN : SDL_KEYUP);
  e.key.windowID = window;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event Button(uint32_t window, uint8_t button, bool down, int32_t x, int32_t y) {
  SDL_Event e = Blank(down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP);
  e.button.windowID = window;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event Motion(uint32_t window, int32_t x, int32_t y) {
  SDL_Event e = Blank(SDL_MOUSEMOTION);
  e.motion.windowID = window;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event Wheel(uint32_t window, int32_t x, int32_t y) {
  SDL_Event e = Blank(SDL_MOUSEWHEEL);
  e.wheel.windowID = window;
  e.wheel.x = x;
  e.wheel.y = y;
  return e;
}

// The text must be shorter than the event's field to keep its terminator, since strncpy writes
// none when the field is filled. The test for unterminated text therefore fills its event by hand.
SDL_Event Text(uint32_t window, const char* text) {
  SDL_Event e = Blank(SDL_TEXTINPUT);
  e.text.windowID = window;
  std::strncpy(e.text.text, text, sizeof e.text.text);
  return e;
}

// What data1 and data2 mean depends on the code: the position for a move, the size for a resize.
SDL_Event Window(uint32_t window, uint8_t code, int32_t data1 = 0, int32_t data2 = 0) {
  SDL_Event e = Blank(SDL_WINDOWEVENT);
  e.window.windowID = window;
  e.window.event = code;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

// Counts without removing. With a null buffer SDL counts every match instead of copying, so the 1
// does not cap the result; the refused-post test gets 2 from here.
int QueuedSdlEvents() {
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// A required plug-in with one open display, a clock the test drives and an empty SDL queue.
class EventTest : public PluginTest {
 protected:
  // Opens the display; call from each test after choosing the HostApi version and options.
  void Start(std::vector<OptionList*> options = {}, test::DisplayParams params = {}) {
    // The clock has to be under the test's control before Require, because the first 10 ms of
    // pacing are measured from there.
    host::UseManualClock(100, 0);
    ASSERT_EQ(plugin.Require(options), 0);
    // Overrides whatever the caller put in params, since Taken compares against this address.
    params.hostDisplay = &hostDisplay;
    d = OpenTestDisplay(plugin, params);
    ASSERT_NE(d, nullptr);
    window = SDL_GetWindowID(d->window);
    // Creating a window makes SDL queue events of its own, such as shown or moved. They are
    // discarded here so that a test sees only what it pushes.
    test::FlushSdlEvents();
  }

  // d is still null when Start failed before the display was open, for example because Require
  // refused an option.
  void TearDown() override {
    if (d != nullptr) plugin.ep().CloseDisplay(d);
    PluginTest::TearDown();
  }

  // Taken by value because SDL_PushEvent wants a non-const pointer while the callers pass
  // temporaries; SDL copies the event into its queue. A result of 1 means queued, 0 would mean
  // filtered out.
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

  // Lets 10 ms pass, so the next HandleEvents drains SDL's queue, and runs it.
  int32_t Drain() {
    // The clock counts microseconds, so this is exactly the 10 ms limit, which is already enough
    // for a drain.
    host::AdvanceClock(10000);
    return plugin.ep().HandleEvents(&ctx);
  }

  // The events posted since the last call, all checked to belong to the display.
  std::vector<Posted> Taken() {
    // Empties the host's list, so a test may also call this just to discard events. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value. Tests with a second
    // display call TakePostedEvents themselves, as its events would fail the checks below.
    std::vector<Posted> result;
    for (const host::PostedEvent& e : host::TakePostedEvents()) {
      EXPECT_EQ(e.hostDisplay, &hostDisplay);
      EXPECT_EQ(e.record.display, d);
      result.push_back({e.type, std::vector<int32_t>(e.record.words, e.record.words + 5)});
    }
    return result;
  }

  // Only the addresses of hostDisplay and ctx matter: they are handed over as opaque pointers and
  // compared when they come back.
  int hostDisplay = 0;
  int ctx = 0;
  DisplayRecord* d = nullptr;
  uint32_t window = 0;
};

// Pairs an SDL key with the first word of the host event it must post. Different keys may share a
// code: SDLK_KP_0 and SDLK_0 both give 0x30.
struct KeyRow {
  SDL_Keycode sym;
  uint32_t host;
};

// Every row of the key table, then digits and letters.
constexpr KeyRow kKeys[] = {
    {SDLK_UP, 0x100},       {SDLK_DOWN, 0x101},       {SDLK_RIGHT, 0x102},
    {SDLK_LEFT, 0x103},     {SDLK_F1, 0x105},         {SDLK_F2, 0x106},
    {SDLK_F3, 0x107},       {SDLK_F4, 0x108},         {SDLK_F5, 0x109},
    {SDLK_F6, 0x10A},       {SDLK_F7, 0x10B},         {SDLK_F8, 0x10C},
    {SDLK_F9, 0x10D},       {SDLK_F10, 0x10E},        {SDLK_F11, 0x116},
    {SDLK_F12, 0x117},      {SDLK_F13, 0x11F},        {SDLK_F14, 0x120},
    {SDLK_F15, 0x121},      {SDLK_BACKSPACE, 0x10F},  {SDLK_TAB, 0x110},
    {SDLK_RETURN, 0x112},   {SDLK_ESCAPE, 0x113},     {SDLK_SPACE, 0x114},
    {SDLK_DELETE, 0x115},   {SDLK_INSERT, 0x118},     {SDLK_HOME, 0x119},
    {SDLK_END, 0x11A},      {SDLK_PAGEUP, 0x11B},     {SDLK_PAGEDOWN, 0x11C},
    {SDLK_PAUSE, 0x11E},    {SDLK_KP_ENTER, 0x111},   {SDLK_PRINTSCREEN, 0x11D},
    {SDLK_F16, 0x122},      {SDLK_KP_0, 0x30},        {SDLK_KP_1, 0x31},
    {SDLK_KP_2, 0x32},      {SDLK_KP_3, 0x33},        {SDLK_KP_4, 0x34},
    {SDLK_KP_5, 0x35},      {SDLK_KP_6, 0x36},        {SDLK_KP_7, 0x37},
    {SDLK_KP_8, 0x38},      {SDLK_KP_9, 0x39},        {SDLK_KP_PERIOD, 0x2E},
    {SDLK_KP_DIVIDE, 0x2F}, {SDLK_KP_MULTIPLY, 0x2A}, {SDLK_KP_MINUS, 0x2D},
    {SDLK_KP_PLUS, 0x2B},   {SDLK_0, 0x30},           {SDLK_7, 0x37},
    {SDLK_9, 0x39},         {SDLK_a, 0x61},           {SDLK_m, 0x6D},
    {SDLK_z, 0x7A},
};

// Queues a press and a release for each row and drains them all at once, so the order is checked
// too. The pair differs only in the second word, 1 for down and 0 for up.
TEST_F(EventTest, EveryKeyOfTheTablePostsItsHostCode) {
  Start();
  std::vector<Posted> expected;
  for (const KeyRow& row : kKeys) {
    Push(Key(window, row.sym, KMOD_NONE, true));
    Push(Key(window, row.sym, KMOD_NONE, false));
    expected.push_back(Event(
        kEventKey, {static_cast<int32_t>(row.host), 1, static_cast<int32_t>(kQualifierAlways)}));
    expected.push_back(Event(
        kEventKey, {static_cast<int32_t>(row.host), 0, static_cast<int32_t>(kQualifierAlways)}));
  }
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(), expected);
}

// Every character key and every scancode key SDL can name, and keys outside both ranges: each
// posts the code of its first row above, or nothing.
TEST_F(EventTest, EveryKeyOfBothRangesPostsItsTableCodeOrNothing) {
  Start();
  std::vector<SDL_Keycode> keys;
  for (SDL_Keycode sym = 0; sym < 0x80; ++sym) keys.push_back(sym);
  for (SDL_Keycode scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
    keys.push_back(SDL_SCANCODE_TO_KEYCODE(scancode));
  // Values just outside the ranges, such as 0x80 and the first number after the last scancode, and
  // values that resemble a listed key. SDLK_UP is 0x40000052, so 0xC0000052 and 0x80000052 share
  // its low bits; a lookup that looked only at those would post 0x100 for them.
  for (SDL_Keycode sym :
       {-1, 0x80, 0x41, 0x100, 0x40000000 | SDL_NUM_SCANCODES, 0x7FFFFFFF,
        static_cast<SDL_Keycode>(0xC0000052), static_cast<SDL_Keycode>(0x80000052)})
    keys.push_back(sym);

  std::vector<Posted> expected;
  for (SDL_Keycode sym : keys) {
    Push(Key(window, sym, KMOD_NONE, true));
    for (const KeyRow& row : kKeys) {
      if (row.sym != sym) continue;
      expected.push_back(Event(
          kEventKey, {static_cast<int32_t>(row.host), 1, static_cast<int32_t>(kQualifierAlways)}));
      break;
    }
    // Digits and lower-case letters without a row stand for themselves, so SDLK_5 must post 0x35.
    // Those with a row, such as SDLK_7, were added by the loop above and must not be expected
    // twice.
    bool listed = false;
    for (const KeyRow& row : kKeys) listed = listed || row.sym == sym;
    if (!listed && ((sym >= '0' && sym <= '9') || (sym >= 'a' && sym <= 'z')))
      expected.push_back(
          Event(kEventKey, {static_cast<int32_t>(sym), 1, static_cast<int32_t>(kQualifierAlways)}));
  }
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(), expected);
}

TEST_F(EventTest, KeyRepeatsArePostedLikePresses) {
  Start();
  // The repeat flag is the only difference between the two events, and the host must see two
  // identical presses.
  SDL_Event repeat = Key(window, SDLK_x);
  repeat.key.repeat = 1;
  Push(Key(window, SDLK_x));
  Push(repeat);
  EXPECT_EQ(Drain(), 0);
  Posted press = Event(kEventKey, {'x', 1, static_cast<int32_t>(kQualifierAlways)});
  EXPECT_EQ(Taken(), (std::vector<Posted>{press, press}));
}

// One key press with a modifier mask, and the code and complete qualifier word it must give, the
// constant top bit included.
struct LetterCase {
  const char* name;
  SDL_Keycode sym;
  uint16_t mod;
  int32_t code;
  uint32_t qualifiers;
};

class Letters : public EventTest, public ::testing::WithParamInterface<LetterCase> {};

// Shift turns a letter into its capital, 0x61 into 0x41, but leaves digits and keypad keys alone:
// shifted 1 stays 0x31. The display record must hold the same qualifiers as the posted event.
TEST_P(Letters, AreCapitalOnlyWhileShiftIsHeld) {
  Start();
  Push(Key(window, GetParam().sym, GetParam().mod));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(),
            (std::vector<Posted>{Event(
                kEventKey, {GetParam().code, 1, static_cast<int32_t>(GetParam().qualifiers)})}));
  EXPECT_EQ(d->qualifiers, GetParam().qualifiers);
}

// Caps lock, num lock and mode have no qualifier bit, so those rows expect the bare 0x80000000,
// and caps lock does not capitalise either.
INSTANTIATE_TEST_SUITE_P(
    Cases, Letters,
    ::testing::Values(LetterCase{"LeftShift", SDLK_a, KMOD_LSHIFT, 0x41, 0x80010000},
                      LetterCase{"RightShift", SDLK_z, KMOD_RSHIFT, 0x5A, 0x80020000},
                      LetterCase{"BothShifts", SDLK_q, KMOD_LSHIFT | KMOD_RSHIFT, 0x51, 0x80030000},
                      LetterCase{"CapsLock", SDLK_a, KMOD_CAPS, 0x61, 0x80000000},
                      LetterCase{"NumLockAndMode", SDLK_b, KMOD_NUM | KMOD_MODE, 0x62, 0x80000000},
                      LetterCase{"ControlOnly", SDLK_c, KMOD_LCTRL, 0x63, 0x80400000},
                      LetterCase{"ShiftedDigit", SDLK_1, KMOD_LSHIFT, 0x31, 0x80010000},
                      LetterCase{"ShiftedKeypad", SDLK_KP_7, KMOD_RSHIFT, 0x37, 0x80020000}),
    [](const ::testing::TestParamInfo<LetterCase>& info) { return info.param.name; });

struct QualifierCase {
  uint16_t mod;
  uint32_t bit;
};

// Tries each modifier alone, which pins its bit, and then all of them together. The eight bits add
// up to 0xFF0000, giving 0x80FF0000 with the constant bit; the lock and mode flags mixed into the
// last event must add nothing.
TEST_F(EventTest, EveryModifierAddsItsQualifierBit) {
  Start();
  constexpr QualifierCase kCases[] = {
      {KMOD_LSHIFT, 0x10000}, {KMOD_RSHIFT, 0x20000}, {KMOD_LALT, 0x40000},
      {KMOD_RALT, 0x80000},   {KMOD_LGUI, 0x100000},  {KMOD_RGUI, 0x200000},
      {KMOD_LCTRL, 0x400000}, {KMOD_RCTRL, 0x800000},
  };
  std::vector<Posted> expected;
  uint16_t all = 0;
  for (const QualifierCase& c : kCases) {
    Push(Key(window, SDLK_RETURN, c.mod));
    expected.push_back(
        Event(kEventKey, {0x112, 1, static_cast<int32_t>(kQualifierAlways | c.bit)}));
    all |= c.mod;
  }
  Push(Key(window, SDLK_RETURN, all | KMOD_NUM | KMOD_CAPS | KMOD_MODE));
  expected.push_back(Event(kEventKey, {0x112, 1, static_cast<int32_t>(0x80FF0000u)}));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(), expected);
  EXPECT_EQ(d->qualifiers, 0x80FF0000u);
}

TEST_F(EventTest, UnmappedKeysPostNothingButUpdateTheQualifiers) {
  Start();
  const SDL_Keycode unmapped[] = {SDLK_F17,    SDLK_NUMLOCKCLEAR, SDLK_MENU,   SDLK_COMMA,
                                  SDLK_LSHIFT, SDLK_KP_EQUALS,    SDLK_UNKNOWN};
  uint16_t mod = KMOD_LALT;
  for (SDL_Keycode sym : unmapped) {
    Push(Key(window, sym, mod));
    EXPECT_EQ(Drain(), 0);
    EXPECT_TRUE(Taken().empty()) << "key " << sym;
    EXPECT_EQ(d->qualifiers, 0x80040000u);
    // Cleared so that the next round proves its own key wrote the qualifiers, rather than finding
    // those of the round before.
    d->qualifiers = 0;
  }
  // A release updates the qualifiers as well, here to right control alone: 0x80000000 | 0x800000.
  Push(Key(window, SDLK_COMMA, KMOD_RCTRL, false));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(d->qualifiers, 0x80800000u);
}

TEST_F(EventTest, MouseButtonsAndMotionArePostedWithTheirPosition) {
  Start();
  Push(Motion(window, 5, 6));
  Push(Button(window, SDL_BUTTON_LEFT, true, 10, 11));
  Push(Button(window, SDL_BUTTON_LEFT, false, 12, 13));
  Push(Button(window, SDL_BUTTON_RIGHT, true, 1, 2));
  Push(Button(window, SDL_BUTTON_MIDDLE, false, 3, 4));
  EXPECT_EQ(Drain(), 0);
  // The words are x, y, button and down, with button 0 for plain motion. SDL numbers the middle
  // button 2 and the right one 3, while the host event has right as 2 and middle as 3.
  EXPECT_EQ(Taken(), (std::vector<Posted>{
                         Event(kEventMouse, {5, 6, 0, 0}), Event(kEventMouse, {10, 11, 1, 1}),
                         Event(kEventMouse, {12, 13, 1, 0}), Event(kEventMouse, {1, 2, 2, 1}),
                         Event(kEventMouse, {3, 4, 3, 0})}));
}

TEST_F(EventTest, OtherMouseButtonsPostNothingButStillCaptureTheMouse) {
  Start();
  // The dummy video driver cannot capture the mouse; SDL says so when asked, which shows that it
  // was asked.
  Push(Motion(window, 1, 1));
  // Control run: draining a plain motion leaves SDL's error text empty, so an error found after a
  // button event below can be put down to the capture request.
  SDL_ClearError();
  EXPECT_EQ(Drain(), 0);
  EXPECT_STREQ(SDL_GetError(), "");
  Taken();

  for (uint8_t button : {SDL_BUTTON_X1, SDL_BUTTON_X2}) {
    for (bool down : {true, false}) {
      Push(Button(window, button, down, 7, 8));
      // Cleared after the push, so that only the drain can have set the error checked below.
      SDL_ClearError();
      EXPECT_EQ(Drain(), 0);
      EXPECT_TRUE(Taken().empty());
      EXPECT_STRNE(SDL_GetError(), "") << "no capture asked for button " << int{button};
    }
  }
}

TEST_F(EventTest, DesktopFullscreenCoordinatesAreScaled) {
  OptionList options;
  options.Number("usedesktopfullscreen", 1);
  Start({&options}, {.width = 512,
                     .height = 384,
                     .bufferWidth = 16,
                     .bufferHeight = 16,
                     .flags = kDisplayFullscreen,
                     .x = 0,
                     .y = 0});
  // The factor is display size over desktop size, 512 / 1024 and 384 / 768. The expected positions
  // depend on it, so the test stops here if the desktop has another size.
  ASSERT_DOUBLE_EQ(d->scaleX, 0.5);
  ASSERT_DOUBLE_EQ(d->scaleY, 0.5);
  // Scaled positions are cut down to whole pixels: 101 * 0.5 = 50.5 gives 50, and 1023 * 0.5 =
  // 511.5 gives 511.
  Push(Button(window, SDL_BUTTON_LEFT, true, 100, 50));
  Push(Motion(window, 101, 51));
  Push(Button(window, SDL_BUTTON_RIGHT, false, 1023, 767));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(), (std::vector<Posted>{Event(kEventMouse, {50, 25, 1, 1}),
                                          Event(kEventMouse, {50, 25, 0, 0}),
                                          Event(kEventMouse, {511, 383, 2, 0})}));
}

TEST_F(EventTest, WheelPostsVerticalStepsOnly) {
  Start();
  Push(Wheel(window, 0, 3));
  // A purely horizontal step posts nothing at all, and in the mixed step after it the horizontal
  // part is dropped, so only -2 arrives.
  Push(Wheel(window, 5, 0));
  Push(Wheel(window, 1, -2));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(),
            (std::vector<Posted>{Event(kEventWheel, {0, 3, 0}), Event(kEventWheel, {0, -2, 0})}));
}

TEST_F(EventTest, WheelIsNotPostedToHostsBeforeVersion8) {
  // Presents the plug-in with a version 7.1 host. This has to come before Start, which requires
  // the plug-in and opens the display.
  ASSERT_EQ(plugin.Init(8, 7, 1), 1);
  Start();
  Push(Wheel(window, 0, 3));
  EXPECT_EQ(Drain(), 0);
  EXPECT_TRUE(Taken().empty());
}

TEST_F(EventTest, TextInputPostsOneEventPerCharacterInOrder) {
  ASSERT_EQ(plugin.Init(8, 7, 0), 1);
  Start();
  // The bytes are UTF-8 of one to four bytes per character: C3 A9 is 0xE9, E2 82 AC is 0x20AC and
  // F0 9F 98 80 is 0x1F600. The lone FF in the second event starts no valid sequence and must come
  // out as the replacement character 0xFFFD.
  Push(Text(window, "a\xC3\xA9\xE2\x82\xAC"));
  Push(Text(window, "\xF0\x9F\x98\x80\xFF"));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(), (std::vector<Posted>{
                         Event(kEventCharacter, {'a'}), Event(kEventCharacter, {0xE9}),
                         Event(kEventCharacter, {0x20AC}), Event(kEventCharacter, {0x1F600}),
                         Event(kEventCharacter, {0xFFFD})}));
}

TEST_F(EventTest, TextWithoutTerminatorIsReadOnlyWithinTheEvent) {
  Start();
  // Every byte from the text to the end of the event is a character, none a terminator.
  SDL_Event e = Blank(SDL_TEXTINPUT);
  // SDL_Event is larger than its text member, so filling up to its end puts more 'k' bytes right
  // behind the text. Reading past the field would then post more characters than sizeof
  // e.text.text, which the size check catches.
  size_t textOffset = offsetof(SDL_TextInputEvent, text);
  std::memset(reinterpret_cast<char*>(&e) + textOffset, 'k', sizeof e - textOffset);
  e.text.windowID = window;
  Push(e);
  EXPECT_EQ(Drain(), 0);
  std::vector<Posted> posted = Taken();
  EXPECT_EQ(posted.size(), sizeof e.text.text);
  for (const Posted& p : posted) EXPECT_EQ(p, Event(kEventCharacter, {'k'}));
}

TEST_F(EventTest, TextInputIsNotPostedToVersion6Hosts) {
  ASSERT_EQ(plugin.Init(8, 6, 0), 1);
  Start();
  Push(Text(window, "abc"));
  EXPECT_EQ(Drain(), 0);
  EXPECT_TRUE(Taken().empty());
}

// A window event code and the exact host events it must lead to; an empty list means that nothing
// may be posted.
struct WindowCase {
  const char* name;
  uint8_t code;
  std::vector<Posted> posted;
};

class WindowEvents : public EventTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowEvents, PostTheirHostEvent) {
  Start();
  // Lets the Close row only post its event; otherwise the drain would return kErrQuit instead of
  // 0.
  d->hostHandlesClose = 1;
  // Every code gets the same data, so events that carry no position or size must show that they
  // ignore it, and the negative value shows that the sign survives.
  Push(Window(window, GetParam().code, 321, -45));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(), GetParam().posted);
  EXPECT_TRUE(host::RefreshCalls().empty());
}

// SizeChanged must stay silent because SDL sends it along with Resized when the user or the system
// resizes a window; posting both would report one change twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowEvents,
    ::testing::Values(
        WindowCase{"Shown", SDL_WINDOWEVENT_SHOWN, {Event(kEventShow, {1})}},
        WindowCase{"Restored", SDL_WINDOWEVENT_RESTORED, {Event(kEventShow, {1})}},
        WindowCase{"Hidden", SDL_WINDOWEVENT_HIDDEN, {Event(kEventShow, {0})}},
        WindowCase{"Minimized", SDL_WINDOWEVENT_MINIMIZED, {Event(kEventShow, {0})}},
        WindowCase{"Moved", SDL_WINDOWEVENT_MOVED, {Event(kEventMove, {321, -45})}},
        WindowCase{"Resized", SDL_WINDOWEVENT_RESIZED, {Event(kEventSize, {321, -45})}},
        WindowCase{"FocusGained", SDL_WINDOWEVENT_FOCUS_GAINED, {Event(kEventActivate, {1})}},
        WindowCase{"FocusLost", SDL_WINDOWEVENT_FOCUS_LOST, {Event(kEventActivate, {0})}},
        WindowCase{"Close", SDL_WINDOWEVENT_CLOSE, {Event(kEventClose, {})}},
        WindowCase{"None", SDL_WINDOWEVENT_NONE, {}},
        WindowCase{"SizeChanged", SDL_WINDOWEVENT_SIZE_CHANGED, {}},
        WindowCase{"Maximized", SDL_WINDOWEVENT_MAXIMIZED, {}},
        WindowCase{"Enter", SDL_WINDOWEVENT_ENTER, {}},
        WindowCase{"Leave", SDL_WINDOWEVENT_LEAVE, {}},
        WindowCase{"TakeFocus", SDL_WINDOWEVENT_TAKE_FOCUS, {}},
        WindowCase{"HitTest", SDL_WINDOWEVENT_HIT_TEST, {}}, WindowCase{"UnknownCode", 200, {}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// Exposure goes through the host's refresh call instead of the event queue, with both of the other
// arguments zero.
TEST_F(EventTest, ExposedAsksTheHostToRefreshAndPostsNothing) {
  Start();
  Push(Window(window, SDL_WINDOWEVENT_EXPOSED));
  EXPECT_EQ(Drain(), 0);
  EXPECT_TRUE(Taken().empty());
  ASSERT_EQ(host::RefreshCalls().size(), 1u);
  EXPECT_EQ(host::RefreshCalls()[0].display, d);
  EXPECT_EQ(host::RefreshCalls()[0].a, 0);
  EXPECT_EQ(host::RefreshCalls()[0].b, 0);
}

// The parameter is the value of the usedesktopfullscreen option, so the rule is checked for both
// kinds of fullscreen.
class FullscreenResize : public EventTest, public ::testing::WithParamInterface<int> {};

TEST_P(FullscreenResize, PostsNothing) {
  OptionList options;
  options.Number("usedesktopfullscreen", GetParam());
  Start({&options}, {.width = 320,
                     .height = 200,
                     .bufferWidth = 8,
                     .bufferHeight = 8,
                     .flags = kDisplayFullscreen,
                     .x = 0,
                     .y = 0});
  Push(Window(window, SDL_WINDOWEVENT_RESIZED, 1024, 768));
  // Only the resize is held back in fullscreen. The move is still posted, which also proves that
  // the display's events were being handled.
  Push(Window(window, SDL_WINDOWEVENT_MOVED, 0, 0));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(), (std::vector<Posted>{Event(kEventMove, {0, 0})}));
}

INSTANTIATE_TEST_SUITE_P(DesktopOption, FullscreenResize, ::testing::Values(0, 1));

TEST_F(EventTest, CloseQuitsUnlessTheHostHandlesIt) {
  Start();
  d->hostHandlesClose = 1;
  Push(Window(window, SDL_WINDOWEVENT_CLOSE));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken(), (std::vector<Posted>{Event(kEventClose, {})}));
  EXPECT_EQ(quitRequested, 0u);

  // The close event is posted either way; the flag only decides whether the plug-in also asks to
  // quit.
  d->hostHandlesClose = 0;
  Push(Window(window, SDL_WINDOWEVENT_CLOSE));
  Push(Motion(window, 1, 2));
  EXPECT_EQ(Drain(), kErrQuit);
  // The rest of the queue was still drained.
  EXPECT_EQ(Taken(), (std::vector<Posted>{Event(kEventClose, {}), Event(kEventMouse, {1, 2})}));
  EXPECT_EQ(quitRequested, 1u);

  // From then on, every call says quit, also when it polls nothing.
  EXPECT_EQ(plugin.ep().HandleEvents(&ctx), kErrQuit);
  // A quit once requested stays: handing the close back to the host does not withdraw it.
  d->hostHandlesClose = 1;
  EXPECT_EQ(Drain(), kErrQuit);
}

TEST_F(EventTest, RefusedCloseDoesNotQuit) {
  Start();
  // From the first post on, the host answers 42; a call with two zeros makes it accept again. The
  // refusal code itself is returned, not kErrQuit.
  host::RefusePostsFrom(1, 42);
  Push(Window(window, SDL_WINDOWEVENT_CLOSE));
  EXPECT_EQ(Drain(), 42);
  EXPECT_EQ(quitRequested, 0u);
  host::RefusePostsFrom(0, 0);
  // The refused close is already off SDL's queue and left no quit behind, so the next drain is an
  // ordinary one.
  EXPECT_EQ(Drain(), 0);
}

TEST_F(EventTest, QueueIsDrainedAtMostEvery10Milliseconds) {
  Start();
  // Right after RequirePlugin: not yet 10 ms.
  Push(Motion(window, 1, 1));
  EXPECT_EQ(plugin.ep().HandleEvents(&ctx), 0);
  EXPECT_TRUE(Taken().empty());
  // One microsecond short of the limit; the single step after it completes the 10000 and triggers
  // the drain.
  host::AdvanceClock(9999);
  EXPECT_EQ(plugin.ep().HandleEvents(&ctx), 0);
  EXPECT_TRUE(Taken().empty());
  host::AdvanceClock(1);
  EXPECT_EQ(plugin.ep().HandleEvents(&ctx), 0);
  EXPECT_EQ(Taken().size(), 1u);

  // Two calls 5 ms apart: the second polls nothing.
  Push(Motion(window, 2, 2));
  host::AdvanceClock(5000);
  EXPECT_EQ(plugin.ep().HandleEvents(&ctx), 0);
  EXPECT_TRUE(Taken().empty());
  // The event is still in SDL's own queue, so it was postponed and not lost.
  EXPECT_EQ(QueuedSdlEvents(), 1);
  host::AdvanceClock(5000);
  EXPECT_EQ(plugin.ep().HandleEvents(&ctx), 0);
  EXPECT_EQ(Taken(), (std::vector<Posted>{Event(kEventMouse, {2, 2})}));
  // Whole seconds count as well.
  Push(Motion(window, 3, 3));
  // Exactly one second moves the clock from 100 s 20000 to 101 s 20000. The microsecond part does
  // not change, so a comparison of that part alone would see no time passing.
  host::AdvanceClock(1000000);
  EXPECT_EQ(plugin.ep().HandleEvents(&ctx), 0);
  EXPECT_EQ(Taken().size(), 1u);
}

TEST_F(EventTest, EveryCallServesTheHostFirst) {
  Start();
  // Only the difference is checked, because opening the display may already have called the host's
  // service function.
  size_t before = host::ServiceCalls().calls;
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(host::ServiceCalls().calls, before + 1);
  EXPECT_EQ(host::ServiceCalls().lastCtx, &ctx);
  EXPECT_EQ(host::ServiceCalls().lastWhat, 2);

  // A refusal of the host is returned and nothing is polled.
  host::SetServiceResult(55);
  Push(Motion(window, 1, 1));
  EXPECT_EQ(Drain(), 55);
  EXPECT_TRUE(Taken().empty());
  EXPECT_EQ(QueuedSdlEvents(), 1);
  host::SetServiceResult(0);
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(Taken().size(), 1u);
}

// The refused event is lost, since it had left SDL's queue before the host turned it down. Of four
// motions the first is posted, the second refused, and the third and fourth stay queued for the
// next call.
TEST_F(EventTest, RefusedPostEndsTheDrainAndLeavesTheRestQueued) {
  Start();
  Push(Motion(window, 1, 1));
  Push(Motion(window, 2, 2));
  Push(Motion(window, 3, 3));
  Push(Motion(window, 4, 4));
  host::RefusePostsFrom(2, 77);
  TimeValue pollTime = eventPollTime;
  EXPECT_EQ(Drain(), 77);
  EXPECT_EQ(Taken(), (std::vector<Posted>{Event(kEventMouse, {1, 1})}));
  EXPECT_EQ(QueuedSdlEvents(), 2);
  EXPECT_EQ(eventPollTime.seconds, pollTime.seconds);
  EXPECT_EQ(eventPollTime.microseconds, pollTime.microseconds);

  // The poll time was not renewed, so the next call drains at once.
  host::RefusePostsFrom(0, 0);
  // Calls HandleEvents directly, because Drain would advance the clock and hide whether the old
  // poll time was kept.
  EXPECT_EQ(plugin.ep().HandleEvents(&ctx), 0);
  EXPECT_EQ(Taken(), (std::vector<Posted>{Event(kEventMouse, {3, 3}), Event(kEventMouse, {4, 4})}));
  EXPECT_EQ(QueuedSdlEvents(), 0);
}

TEST_F(EventTest, EventsOfForeignWindowsAndOtherKindsAreDropped) {
  // Version 8 hosts receive wheel and text events, so if these are dropped here it is because of
  // their window, not the host's version.
  ASSERT_EQ(plugin.Init(8, 8, 0), 1);
  Start();
  SDL_Window* foreign = SDL_CreateWindow("foreign", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
  ASSERT_NE(foreign, nullptr);
  test::FlushSdlEvents();
  // A live window that is not a display's, the id 0 that SDL gives to no window, and an id not in
  // use.
  for (uint32_t id : {SDL_GetWindowID(foreign), 0u, 9999u}) {
    Push(Key(id, SDLK_a, KMOD_LSHIFT));
    Push(Motion(id, 1, 1));
    Push(Button(id, SDL_BUTTON_LEFT, true, 1, 1));
    Push(Wheel(id, 0, 1));
    Push(Text(id, "x"));
    Push(Window(id, SDL_WINDOWEVENT_CLOSE));
    Push(Window(id, SDL_WINDOWEVENT_EXPOSED));
  }
  // These are dropped for their kind. The editing and drop events even name the display's own
  // window, and SDL_QUIT must not set quitRequested.
  Push(Blank(SDL_QUIT));
  Push(Blank(SDL_USEREVENT));
  SDL_Event editing = Blank(SDL_TEXTEDITING);
  editing.edit.windowID = window;
  Push(editing);
  SDL_Event drop = Blank(SDL_DROPBEGIN);
  drop.drop.windowID = window;
  Push(drop);
  EXPECT_EQ(Drain(), 0);
  EXPECT_TRUE(Taken().empty());
  EXPECT_EQ(d->qualifiers, 0u);
  EXPECT_EQ(quitRequested, 0u);
  EXPECT_TRUE(host::RefreshCalls().empty());
  SDL_DestroyWindow(foreign);
}

TEST_F(EventTest, EventsReachTheirOwnDisplay) {
  Start();
  int otherHost = 0;
  DisplayRecord* other = OpenTestDisplay(plugin, {.hostDisplay = &otherHost});
  ASSERT_NE(other, nullptr);
  test::FlushSdlEvents();
  Push(Key(SDL_GetWindowID(other->window), SDLK_b, KMOD_RALT));
  Push(Key(window, SDLK_c));
  EXPECT_EQ(Drain(), 0);
  // Read directly rather than through Taken, which expects every event to belong to d.
  std::vector<host::PostedEvent> posted = host::TakePostedEvents();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].hostDisplay, &otherHost);
  EXPECT_EQ(posted[0].record.display, other);
  EXPECT_EQ(posted[1].hostDisplay, &hostDisplay);
  EXPECT_EQ(posted[1].record.display, d);
  // Each display keeps its own qualifiers: right alt was held only for the other window's key.
  EXPECT_EQ(other->qualifiers, 0x80080000u);
  EXPECT_EQ(d->qualifiers, kQualifierAlways);
  plugin.ep().CloseDisplay(other);
}

TEST_F(EventTest, EventsOfWindowsInTurnReachTheirDisplayAndNoneReachAClosedOne) {
  Start();
  int otherHost = 0;
  DisplayRecord* other = OpenTestDisplay(plugin, {.hostDisplay = &otherHost});
  ASSERT_NE(other, nullptr);
  uint32_t otherWindow = SDL_GetWindowID(other->window);
  test::FlushSdlEvents();
  // The sequence both repeats a window and switches in either direction, so a lookup that stuck to
  // the previous event's window would send some events to the wrong display.
  for (uint32_t id : {window, window, otherWindow, window, otherWindow, otherWindow})
    Push(Key(id, SDLK_x));
  EXPECT_EQ(Drain(), 0);
  std::vector<void*> reached;
  for (const host::PostedEvent& e : host::TakePostedEvents()) {
    EXPECT_EQ(e.hostDisplay, e.record.display == d ? static_cast<void*>(&hostDisplay)
                                                   : static_cast<void*>(&otherHost));
    reached.push_back(e.record.display);
  }
  EXPECT_EQ(reached, (std::vector<void*>{d, d, other, d, other, other}));

  // The closed display's window was the last one an event came from.
  plugin.ep().CloseDisplay(other);
  test::FlushSdlEvents();
  // The id of the closed window must no longer find a display, and the key after it must still
  // reach d.
  Push(Key(otherWindow, SDLK_y));
  Push(Key(window, SDLK_z));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(
      Taken(),
      (std::vector<Posted>{Event(kEventKey, {0x7A, 1, static_cast<int32_t>(kQualifierAlways)})}));
}

// WaitEvents ------------------------------------------------------------------------------------

class WaitTest : public EventTest {
 protected:
  // Clears all signal bits, so that none set by one test ends the wait of the next.
  void TearDown() override {
    SetSignal(0, 0xFFFFFFFF);
    EventTest::TearDown();
  }
};

TEST_F(WaitTest, WatchedSignalAlreadySetReturnsAtOnceWithTheBits) {
  Start();
  // Of the bits involved, 0x4 is set but not watched and 0x100 is watched but not set. Only the
  // break signal is both, so it alone is written back to the mask.
  SetSignal(kSignalBreak | 0x4, kSignalBreak | 0x4);
  uint32_t watched = kSignalBreak | 0x100;
  const TagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&watched)}, {0, 0}};
  // Nothing is queued: returning at all shows that it did not wait for SDL.
  EXPECT_EQ(plugin.ep().WaitEvents(nullptr, nullptr, tags), 0);
  EXPECT_EQ(watched, kSignalBreak);
}

TEST_F(WaitTest, LastSignalTagCounts) {
  Start();
  SetSignal(0x10, 0x10);
  uint32_t ignored = 0x10;
  uint32_t watched = 0x30;
  // Both items carry tag 1 and the later one wins. Of its 0x30 only 0x10 is set, and that is what
  // it receives; the item {0, 0} ends the list.
  const TagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&ignored)},
                          {1, reinterpret_cast<uintptr_t>(&watched)},
                          {0, 0}};
  EXPECT_EQ(plugin.ep().WaitEvents(nullptr, nullptr, tags), 0);
  EXPECT_EQ(watched, 0x10u);
  EXPECT_EQ(ignored, 0x10u);
}

struct WaitCase {
  const char* name;
  bool tag;          // a tag 1 item
  bool nullValue;    // whose value is null
  uint32_t watched;  // the mask it points to
};

class WaitForSdl : public WaitTest, public ::testing::WithParamInterface<WaitCase> {};

// Signal 0x8 is set but never watched, so it must not end the wait with 0. The queued motion does,
// with result 1, and any mask given is overwritten with 0, as with 0x4 in one row. The event has
// to stay queued for HandleEvents to translate.
TEST_P(WaitForSdl, ReturnsOneWhileEventsWaitAndLeavesThemQueued) {
  Start();
  SetSignal(0x8, 0x8);
  Push(Motion(window, 1, 1));
  uint32_t watched = GetParam().watched;
  std::vector<TagItem> tags;
  if (GetParam().tag)
    tags.push_back({1, GetParam().nullValue ? 0 : reinterpret_cast<uintptr_t>(&watched)});
  tags.push_back({0, 0});
  EXPECT_EQ(plugin.ep().WaitEvents(nullptr, nullptr, tags.data()), 1);
  if (GetParam().tag && !GetParam().nullValue) {
    EXPECT_EQ(watched, 0u);
  }
  EXPECT_EQ(QueuedSdlEvents(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitForSdl,
                         ::testing::Values(WaitCase{"NoTag", false, false, 0},
                                           WaitCase{"NullTag", true, true, 0},
                                           WaitCase{"OtherSignalWatched", true, false, 0x4},
                                           WaitCase{"NothingWatched", true, false, 0}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                           return info.param.name;
                         });

TEST_F(WaitTest, NullTagListWaitsForSdl) {
  Start();
  Push(Motion(window, 1, 1));
  EXPECT_EQ(plugin.ep().WaitEvents(nullptr, nullptr, nullptr), 1);
}

TEST_F(WaitTest, ForceEventLoopIterationFromAnotherThreadWakesTheWait) {
  Start();
  // With the queue empty, only the other thread's event can end the wait.
  ASSERT_EQ(QueuedSdlEvents(), 0);
  std::atomic<bool> waiting = false;
  std::atomic<int32_t> pushed = -1;
  std::thread waker([&] {
    while (!waiting.load()) std::this_thread::yield();
    pushed = plugin.ep().ForceEventLoopIteration();
  });
  // The waker may push before or after the wait begins. Both orders work, because an event pushed
  // early stays queued and ends the wait at once.
  waiting = true;
  int32_t result = plugin.ep().WaitEvents(nullptr, nullptr, nullptr);
  waker.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pushed.load(), 1);

  // The wake-up is a user event of zero bytes but for its type, which HandleEvents drops.
  SDL_Event event;
  // Peeks rather than takes, so the wake-up is still there for the drain below to drop.
  ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
  SDL_Event expected = Blank(SDL_USEREVENT);
  EXPECT_EQ(event.user.type, expected.user.type);
  EXPECT_EQ(event.user.windowID, 0u);
  EXPECT_EQ(event.user.code, 0);
  EXPECT_EQ(event.user.data1, nullptr);
  EXPECT_EQ(event.user.data2, nullptr);
  EXPECT_EQ(Drain(), 0);
  EXPECT_TRUE(Taken().empty());
  EXPECT_EQ(QueuedSdlEvents(), 0);
}

}  // namespace
