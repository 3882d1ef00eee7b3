// Event translation: SDL events of the plug-in's windows become host events.
#include <cstring>
#include <initializer_list>

#include "display/display_record.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"

TimeValue eventPollTime = {0, 0};
uint32_t quitRequested = 0;

struct KeyTableRow {
  uint32_t hostCode;
  int32_t sdlKey;
};

// SDL keys with a host code of their own, in lookup order; the keypad maps onto the plain
// characters of its keys. Ends with {0, 0}.
constexpr KeyTableRow KeyTable[] = {
    {0x100, SDLK_UP},          {0x101, SDLK_DOWN},
    {0x102, SDLK_RIGHT},       {0x103, SDLK_LEFT},
    {0x105, SDLK_F1},          {0x106, SDLK_F2},
    {0x107, SDLK_F3},          {0x108, SDLK_F4},
    {0x109, SDLK_F5},          {0x10A, SDLK_F6},
    {0x10B, SDLK_F7},          {0x10C, SDLK_F8},
    {0x10D, SDLK_F9},          {0x10E, SDLK_F10},
    {0x116, SDLK_F11},         {0x117, SDLK_F12},
    {0x11F, SDLK_F13},         {0x120, SDLK_F14},
    {0x121, SDLK_F15},         {0x10F, SDLK_BACKSPACE},
    {0x110, SDLK_TAB},         {0x112, SDLK_RETURN},
    {0x113, SDLK_ESCAPE},      {0x114, SDLK_SPACE},
    {0x115, SDLK_DELETE},      {0x118, SDLK_INSERT},
    {0x119, SDLK_HOME},        {0x11A, SDLK_END},
    {0x11B, SDLK_PAGEUP},      {0x11C, SDLK_PAGEDOWN},
    {0x11E, SDLK_PAUSE},       {0x111, SDLK_KP_ENTER},
    {0x11D, SDLK_PRINTSCREEN}, {0x122, SDLK_F16},
    {0x30, SDLK_KP_0},         {0x31, SDLK_KP_1},
    {0x32, SDLK_KP_2},         {0x33, SDLK_KP_3},
    {0x34, SDLK_KP_4},         {0x35, SDLK_KP_5},
    {0x36, SDLK_KP_6},         {0x37, SDLK_KP_7},
    {0x38, SDLK_KP_8},         {0x39, SDLK_KP_9},
    {0x2E, SDLK_KP_PERIOD},    {0x2F, SDLK_KP_DIVIDE},
    {0x2A, SDLK_KP_MULTIPLY},  {0x2D, SDLK_KP_MINUS},
    {0x2B, SDLK_KP_PLUS},      {0, 0},
};
static_assert(sizeof(KeyTable) / sizeof(KeyTable[0]) == 50);

namespace {

struct QualifierRow {
  uint16_t sdlModifier;
  uint32_t hostBit;
};

constexpr uint32_t kQualifierAlways = 0x80000000;
constexpr QualifierRow kQualifiers[] = {
    {KMOD_LSHIFT, 0x10000}, {KMOD_RSHIFT, 0x20000}, {KMOD_LALT, 0x40000},   {KMOD_RALT, 0x80000},
    {KMOD_LGUI, 0x100000},  {KMOD_RGUI, 0x200000},  {KMOD_LCTRL, 0x400000}, {KMOD_RCTRL, 0x800000},
};

constexpr uint32_t kPollIntervalMicroseconds = 10000;
constexpr int32_t kServiceMainLoop = 2;
constexpr uint32_t kNoKey = 0;

uint32_t QualifierWord(uint16_t modifiers) {
  uint32_t word = kQualifierAlways;
  for (const QualifierRow& row : kQualifiers)
    if (modifiers & row.sdlModifier) word |= row.hostBit;
  return word;
}

// KeyTable by SDL key, for a lookup without a scan of the table. SDL keys are characters below
// 0x80 or scancode keys (the scancode with bit 30 set); every key of the table is one of them.
// Where the table names a key twice, the first row counts, as in a scan.
constexpr int32_t kScancodeKeyBit = 1 << 30;
constexpr int32_t kCharacterKeys = 0x80;
constexpr int32_t kScancodeKeys = SDL_NUM_SCANCODES;

struct KeyLookup {
  uint16_t characters[kCharacterKeys];
  uint16_t scancodes[kScancodeKeys];
};

constexpr KeyLookup MakeKeyLookup() {
  KeyLookup lookup{};
  for (const KeyTableRow* row = KeyTable; row->hostCode != 0; ++row) {
    uint16_t* slot = row->sdlKey >= 0 && row->sdlKey < kCharacterKeys
                         ? &lookup.characters[row->sdlKey]
                         : &lookup.scancodes[row->sdlKey & ~kScancodeKeyBit];
    if (*slot == 0) *slot = static_cast<uint16_t>(row->hostCode);
  }
  return lookup;
}

constexpr bool KeyTableFitsLookup() {
  for (const KeyTableRow* row = KeyTable; row->hostCode != 0; ++row) {
    bool character = row->sdlKey >= 0 && row->sdlKey < kCharacterKeys;
    bool scancode = (row->sdlKey & kScancodeKeyBit) != 0 && (row->sdlKey & ~kScancodeKeyBit) >= 0 &&
                    (row->sdlKey & ~kScancodeKeyBit) < kScancodeKeys;
    if (!(character || scancode) || row->hostCode > 0xFFFF) return false;
  }
  return true;
}
static_assert(KeyTableFitsLookup());

constexpr KeyLookup kKeyLookup = MakeKeyLookup();

// The host code of the first KeyTable row for `sym`, or kNoKey.
uint32_t KeyTableCode(SDL_Keycode sym) {
  if (sym >= 0 && sym < kCharacterKeys) return kKeyLookup.characters[sym];
  if ((sym & kScancodeKeyBit) != 0) {
    int32_t scancode = sym & ~kScancodeKeyBit;
    if (scancode >= 0 && scancode < kScancodeKeys) return kKeyLookup.scancodes[scancode];
  }
  return kNoKey;
}

// The host's code for an SDL key, or kNoKey when the host has none.
uint32_t HostKeyCode(SDL_Keycode sym, uint16_t modifiers) {
  if (sym == SDLK_UP) return 0x100;
  if (uint32_t code = KeyTableCode(sym); code != kNoKey) return code;
  if (sym >= '0' && sym <= '9') return static_cast<uint32_t>(sym);
  if (sym >= 'a' && sym <= 'z') {
    // Only a held shift key gives capitals; caps lock does not count.
    if (modifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) return static_cast<uint32_t>(sym - 0x20);
    return static_cast<uint32_t>(sym);
  }
  return kNoKey;
}

int32_t Post(DisplayRecord* d, int32_t type, std::initializer_list<int32_t> words) {
  HostEventRecord record = {};
  record.display = d;
  int i = 0;
  for (int32_t word : words) record.words[i++] = word;
  return hostApi->runtime->PostEvent(d->hostDisplay, type, &record, 0);
}

int32_t Scaled(int32_t value, double scale) {
  return TruncToInt32(value * scale);
}

int32_t TranslateWindowEvent(DisplayRecord* d, const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
      return Post(d, kEventShow, {1, 0});
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
      return Post(d, kEventShow, {0, 0});
    case SDL_WINDOWEVENT_EXPOSED:
      hostApi->graphics->RefreshDisplay(d, 0, 0);
      return 0;
    case SDL_WINDOWEVENT_MOVED:
      return Post(d, kEventMove, {e.data1, e.data2, 0});
    case SDL_WINDOWEVENT_RESIZED:
      // A full-screen display keeps its size for the host.
      if (d->windowFlags & SDL_WINDOW_FULLSCREEN_DESKTOP) return 0;
      return Post(d, kEventSize, {e.data1, e.data2, 0});
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      return Post(d, kEventActivate, {1, 0});
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return Post(d, kEventActivate, {0, 0});
    case SDL_WINDOWEVENT_CLOSE: {
      int32_t result = Post(d, kEventClose, {0});
      if (result != 0) return result;
      if (d->hostHandlesClose == 0) quitRequested = 1;
      return 0;
    }
    default:
      return 0;
  }
}

int32_t TranslateKey(DisplayRecord* d, const SDL_KeyboardEvent& e) {
  uint32_t qualifiers = QualifierWord(e.keysym.mod);
  d->qualifiers = qualifiers;
  uint32_t code = HostKeyCode(e.keysym.sym, e.keysym.mod);
  if (code == kNoKey) return 0;
  return Post(d, kEventKey,
              {static_cast<int32_t>(code), e.state == SDL_PRESSED ? 1 : 0,
               static_cast<int32_t>(qualifiers), 0});
}

int32_t TranslateMouseButton(DisplayRecord* d, const SDL_MouseButtonEvent& e) {
  int32_t button = 0;
  if (e.button == SDL_BUTTON_LEFT) button = 1;
  if (e.button == SDL_BUTTON_RIGHT) button = 2;
  if (e.button == SDL_BUTTON_MIDDLE) button = 3;
  bool pressed = e.state == SDL_PRESSED;
  if (button != 0) {
    int32_t result =
        Post(d, kEventMouse,
             {Scaled(e.x, d->scaleX), Scaled(e.y, d->scaleY), button, pressed ? 1 : 0, 0});
    if (result != 0) return result;
  }
  // A drag that leaves the window keeps reporting while a button is held.
  SDL_CaptureMouse(pressed ? SDL_TRUE : SDL_FALSE);
  return 0;
}

int32_t TranslateText(DisplayRecord* d, const SDL_TextInputEvent& e) {
  // The text is copied with a NUL of its own, so decoding stops inside the event in any case.
  char text[sizeof e.text + 1];
  std::memcpy(text, e.text, sizeof e.text);
  text[sizeof e.text] = '\0';
  int32_t count = hostApi->text->CountChars(text);
  int32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t character = hostApi->text->DecodeNextChar(text, &offset);
    int32_t result = Post(d, kEventCharacter, {static_cast<int32_t>(character), 0, 0, 0});
    if (result != 0) return result;
  }
  return 0;
}

// Posts the host events for one SDL event; returns the first refusal of the host, else 0.
int32_t TranslateEvent(const SDL_Event& e) {
  DisplayRecord* d = nullptr;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      d = DisplayFromWindowId(e.motion.windowID);
      if (d == nullptr) return 0;
      return Post(d, kEventMouse,
                  {Scaled(e.motion.x, d->scaleX), Scaled(e.motion.y, d->scaleY), 0, 0, 0});
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      d = DisplayFromWindowId(e.button.windowID);
      if (d == nullptr) return 0;
      return TranslateMouseButton(d, e.button);
    case SDL_MOUSEWHEEL:
      if (!hostApi8) return 0;
      d = DisplayFromWindowId(e.wheel.windowID);
      if (d == nullptr || e.wheel.y == 0) return 0;
      return Post(d, kEventWheel, {0, e.wheel.y, 0});
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      d = DisplayFromWindowId(e.key.windowID);
      if (d == nullptr) return 0;
      return TranslateKey(d, e.key);
    case SDL_TEXTINPUT:
      if (hostApi->version < 7) return 0;
      d = DisplayFromWindowId(e.text.windowID);
      if (d == nullptr) return 0;
      return TranslateText(d, e.text);
    case SDL_WINDOWEVENT:
      d = DisplayFromWindowId(e.window.windowID);
      if (d == nullptr) return 0;
      return TranslateWindowEvent(d, e.window);
    default:
      return 0;
  }
}

}  // namespace

int32_t HandleEvents(void* ctx) {
  int32_t result = hostApi->runtime->ServiceHost(ctx, kServiceMainLoop, nullptr);
  if (result != 0) return result;

  // SDL's queue is drained at most once every 10 ms.
  TimeValue now;
  hostApi->runtime->GetCurrentTime(&now);
  hostApi->runtime->SubtractTime(&now, &eventPollTime);
  if (now.seconds != 0 || now.microseconds >= kPollIntervalMicroseconds) {
    ForgetWindowLookup();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      // A refusal leaves the rest of the queue for the next call.
      result = TranslateEvent(event);
      if (result != 0) return result;
    }
    hostApi->runtime->GetCurrentTime(&eventPollTime);
  }
  return quitRequested ? kErrQuit : 0;
}

int32_t WaitEvents(void*, void*, const TagItem* tags) {
  uintptr_t value = 0;
  if (LastTag(tags, kWaitTagSignals, &value) && value != 0) {
    // The signals are sampled once; a watched one already set ends the wait before it starts.
    auto* watched = reinterpret_cast<uint32_t*>(value);
    uint32_t set = *watched & ReadSignals();
    *watched = set;
    SDL_PumpEvents();
    if (set != 0) return 0;
  } else {
    SDL_PumpEvents();
  }
  for (;;) {
    // With no array, SDL counts the waiting events and leaves them queued.
    int n = SDL_PeepEvents(nullptr, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n < 0) return 0;
    if (n > 0) return 1;
    SDL_Delay(1);
    SDL_PumpEvents();
  }
}

int32_t ForceEventLoopIteration() {
  SDL_Event event;
  std::memset(&event, 0, sizeof event);
  event.type = SDL_USEREVENT;
  return SDL_PushEvent(&event);
}
