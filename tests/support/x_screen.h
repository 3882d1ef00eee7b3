// What an X server shows, read anew on every call, for tests with real windows (tests/x11/):
// where a window is, whether it can be seen, and the screen's pixels at its place. A window
// manager may place, map, minimise or restore a window at any moment, and a program draws its
// frame when it gets round to it, so tests wait for what they need with test::WaitUntil and these
// readings, never for an amount of time:
//
//   test::XScreen screen(server.display());
//   unsigned long window = 0;
//   ASSERT_TRUE(screen.WaitForWindow("Tarnwick drawing", test::Deadline(), &window));
//   test::WindowShot shot;
//   EXPECT_TRUE(screen.WaitUntilShows(window, test::Deadline(), [](const test::WindowShot& s) {
//     return s.At(50, 40) == 0xE04040;  // the window's own pixel (50, 40), as 0xRRGGBB
//   }, &shot)) << shot.Describe();
//
// The header leaves Xlib out (its macros None and Bool clash with the test framework's names);
// windows are X ids as unsigned long.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/wait.h"

namespace test {

// Where a window's own area (inside the window manager's frame) is on the screen, and its size.
struct WindowPlace {
  bool viewable = false;  // mapped, with every ancestor mapped: not minimised, not withdrawn
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowPlace&) const = default;
};

// What the screen showed at a window's place at one moment: the place and the pixels of the
// window's area as the screen showed them (a window above it covers it, as on the screen).
struct WindowShot {
  // At() for a pixel of the window's area that lies outside the screen.
  static constexpr uint32_t kOffScreen = 0xFF000000;

  WindowPlace place;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, place.width x place.height, row by row

  // The pixel at (x, y) of the window's own area, as 0xRRGGBB.
  uint32_t At(int x, int y) const;
  // The place and the pixels at the given points of the window, for failure messages.
  std::string Describe(std::initializer_list<std::pair<int, int>> points = {}) const;
};

// Runs xdotool with `arguments` (its steps that wait, --sync, give up at test::kWaitSeconds);
// false, with a failure added to the test, when it does not succeed.
bool Xdo(const std::string& arguments);

// Under the thread sanitizer the runner draws with SDL's software renderer and shows its window's
// picture without GL: the X server's GL driver runs threads the sanitizer does not see into, and
// it reports their locks as races. Elsewhere this does nothing. Call it before starting programs.
void AvoidGlUnderThreadSanitizer();

class XScreen {
 public:
  // Opens a connection of its own to the X server of `display` (":5"); empty: $DISPLAY.
  explicit XScreen(const std::string& display = "");
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool connected() const { return display_ != nullptr; }

  // The window's place now; false when the X server does not know the window (any more).
  bool Place(unsigned long window, WindowPlace* place);

  // The window's pixels as the screen shows them now. True only when the window was viewable and
  // at the same place before and after the pixels were read, so the pixels are the window's.
  bool Shot(unsigned long window, WindowShot* shot);

  // Waits until some viewable top-level window has the title `title` exactly; its id in
  // `window`. SDL may destroy a new window and make another with the same title when the window's
  // renderer is created, so callers look only after the program said its display is open.
  bool WaitForWindow(const std::string& title, WaitClock::time_point deadline,
                     unsigned long* window);

  // Waits until the window is viewable (true) or not viewable (false) as `viewable` says.
  bool WaitUntilViewable(unsigned long window, bool viewable, WaitClock::time_point deadline);

  // Waits until `shows(shot)` holds for a shot of the window (see Shot()); the window's place and
  // the pixels are read anew on every try. The last shot taken goes to `last` for messages.
  template <typename Shows>
  bool WaitUntilShows(unsigned long window, WaitClock::time_point deadline, Shows shows,
                      WindowShot* last = nullptr) {
    WindowShot shot;
    bool shown = WaitUntil(deadline, [&] { return Shot(window, &shot) && shows(shot); });
    if (last != nullptr) *last = std::move(shot);
    return shown;
  }

  // The window's ICCCM state: 1 normal, 3 iconic (minimised), 0 when it has none.
  long WmState(unsigned long window);

  // The pointer's place relative to the window's area; false when it cannot be read.
  bool Pointer(unsigned long window, int* x, int* y);

  // Asks the window to close, as a window manager's close button does.
  void RequestClose(unsigned long window);

  // The clipboard's text, asked of the program that holds it as a program pasting asks; false
  // when nobody holds it or the holder does not answer within ten seconds.
  bool Clipboard(std::string* text);

 private:
  void* display_;  // Display*
};

}  // namespace test
