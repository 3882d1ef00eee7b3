/*
 * Looks at and acts on other programs' windows through an X connection, so tests can check what is
 * really on the screen. Requests that may hit a vanished window go through Answered, which turns X
 * errors into a false result with the help of the handler the XScreen constructor installs. Place
 * is the base for the rest: Shot calls it before and after reading pixels, and the waiting methods
 * ask it on each try. The set of quiet connections and the error count are shared by all XScreen
 * objects under one mutex.
 */
#include "tests/support/x_screen.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <set>

#include "tests/support/run_program.h"

namespace test {
namespace {

Display* AsDisplay(void* display) {
  return static_cast<Display*>(display);
}

// X errors on the connections of XScreen objects (a window that went away while it was read) are
// failed readings, not the end of the test program; errors on other connections go to the
// handler that was there before.
std::mutex errorsMutex;
std::set<Display*> quietDisplays;
// Only grows; Answered compares the values before and after its requests, so nothing resets it.
int errorsSeen = 0;
XErrorHandler previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> lock(errorsMutex);
    if (quietDisplays.count(display) != 0) {
      ++errorsSeen;
      return 0;
    }
  }
  // The lock is released by now, so the earlier handler may take as long as it likes or end the
  // program without holding it.
  return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

// Runs the requests of `read` and waits for their answers; false when any of them failed.
template <typename Read>
bool Answered(Display* display, Read read) {
  int before;
  {
    // The lock covers only the reading of the count: OnXError takes the same mutex while the
    // requests run, and holding it across them would deadlock.
    std::lock_guard<std::mutex> lock(errorsMutex);
    before = errorsSeen;
  }
  bool ok = read();
  // Xlib sends requests in batches and errors arrive later. XSync waits until the server has
  // handled them all, so their errors are counted before the comparison below.
  XSync(display, False);
  std::lock_guard<std::mutex> lock(errorsMutex);
  return ok && errorsSeen == before;
}

// The shift that moves a colour mask's lowest bit to bit 0, and the mask's width in bits.
void MaskShape(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  // A zero mask has no lowest bit, and the loop below would never end on it.
  if (mask == 0) return;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++*shift;
  }
  while ((mask & 1) != 0) {
    mask >>= 1;
    ++*bits;
  }
}

// Scales one colour channel to 0..255 whatever its width in the pixel, rounding to nearest. With
// mask 0xF800, MaskShape gives shift 11 and 5 bits, so top is 31; a value of 16 becomes (4080 +
// 15) / 31 = 132, and 31 becomes 255.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  int shift = 0, bits = 0;
  MaskShape(mask, &shift, &bits);
  if (bits == 0) return 0;
  unsigned long value = (pixel & mask) >> shift;
  unsigned long top = (1ul << bits) - 1;
  return static_cast<uint32_t>((value * 255 + top / 2) / top);
}

// Lists the window first and then its descendants, depth first. A window that has gone away by the
// time it is queried stays in the list without children, so callers must expect dead ids.
void CollectWindows(Display* display, Window window, std::vector<Window>* all) {
  all->push_back(window);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) CollectWindows(display, children[i], all);
  if (children != nullptr) XFree(children);
}

}  // namespace

// Changes the environment only in builds with the thread sanitizer, replacing values already set;
// SDL must see them before it creates a renderer or window surface.
void AvoidGlUnderThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
#endif
}

bool Xdo(const std::string& arguments) {
  // The timeout command ends a hanging xdotool with a nonzero status, so it is reported as a test
  // failure instead of blocking the run.
  std::string command = "timeout " + std::to_string(kWaitSeconds.count()) + " xdotool " + arguments;
  ProgramResult result = RunProgram(command);
  if (result.status != 0) ADD_FAILURE() << command << ": " << result.output;
  return result.status == 0;
}

uint32_t WindowShot::At(int x, int y) const {
  // Points outside the window give the same marker that Shot leaves for parts of the window beyond
  // the screen's edge. Pixels are stored row by row: in a window 100 wide, (3, 2) is element 203.
  if (x < 0 || y < 0 || x >= place.width || y >= place.height) return kOffScreen;
  return pixels.at(static_cast<size_t>(y) * static_cast<size_t>(place.width) +
                   static_cast<size_t>(x));
}

std::string WindowShot::Describe(std::initializer_list<std::pair<int, int>> points) const {
  char text[160];
  std::snprintf(text, sizeof text, "window %s at (%d, %d), %d x %d",
                place.viewable ? "viewable" : "not viewable", place.x, place.y, place.width,
                place.height);
  std::string all = text;
  for (const auto& [x, y] : points) {
    std::snprintf(text, sizeof text, "; (%d, %d) = 0x%06X", x, y, At(x, y));
    all += text;
  }
  return all;
}

// An empty name makes Xlib use the DISPLAY variable. When the connection fails, display_ stays
// null and the methods report failure instead of using it.
XScreen::XScreen(const std::string& display)
    : display_(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {
  if (display_ == nullptr) return;
  std::lock_guard<std::mutex> lock(errorsMutex);
  if (quietDisplays.empty()) {
    XErrorHandler before = XSetErrorHandler(&OnXError);
    // OnXError stays installed after the last XScreen is gone, so a later one may get it back
    // here. Storing it as the previous handler would make it call itself without end.
    if (before != &OnXError) previousHandler = before;
  }
  quietDisplays.insert(AsDisplay(display_));
}

XScreen::~XScreen() {
  if (display_ == nullptr) return;
  // Closing still handles outstanding errors, so the connection leaves the quiet set only
  // afterwards, and the mutex is taken after the close because OnXError needs it.
  XCloseDisplay(AsDisplay(display_));
  std::lock_guard<std::mutex> lock(errorsMutex);
  quietDisplays.erase(AsDisplay(display_));
}

bool XScreen::Place(unsigned long window, WindowPlace* place) {
  if (display_ == nullptr) return false;
  Display* display = AsDisplay(display_);
  XWindowAttributes attributes = {};
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the window's origin is translated to root coordinates instead. The caller's place is
  // written only when both requests succeed.
  bool read = Answered(display, [&] {
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y,
                                 &child) != 0;
  });
  if (!read) return false;
  *place = {attributes.map_state == IsViewable, x, y, attributes.width, attributes.height};
  return true;
}

bool XScreen::Shot(unsigned long window, WindowShot* shot) {
  WindowPlace before;
  if (!Place(window, &before)) return false;
  shot->place = before;
  // Every pixel starts as off-screen, and only the visible part is overwritten. An unmapped window
  // thus returns false with its place filled in and no pixel read.
  shot->pixels.assign(static_cast<size_t>(before.width) * static_cast<size_t>(before.height),
                      WindowShot::kOffScreen);
  if (!before.viewable) return false;

  // The part of the window's area that lies on the screen, read from the root window.
  Display* display = AsDisplay(display_);
  Screen* screen = DefaultScreenOfDisplay(display);
  // XGetImage fails for an area that reaches past the root window, so the area is clipped. A
  // window at x = -10 with width 100 is read from 0 to 90; screen column 0 lands in window column
  // 10, and columns 0 to 9 keep the marker.
  int left = std::max(before.x, 0), top = std::max(before.y, 0);
  int right = std::min(before.x + before.width, WidthOfScreen(screen));
  int bottom = std::min(before.y + before.height, HeightOfScreen(screen));
  if (right > left && bottom > top) {
    XImage* image = nullptr;
    bool read = Answered(display, [&] {
      // Reading the root shows what the user would see, including other windows that cover this
      // one.
      image = XGetImage(display, RootWindowOfScreen(screen), left, top,
                        static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
                        AllPlanes, ZPixmap);
      return image != nullptr;
    });
    if (!read) {
      if (image != nullptr) XDestroyImage(image);
      return false;
    }
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        unsigned long pixel = XGetPixel(image, x - left, y - top);
        shot->pixels[static_cast<size_t>(y - before.y) * static_cast<size_t>(before.width) +
                     static_cast<size_t>(x - before.x)] = (Channel(pixel, image->red_mask) << 16) |
                                                          (Channel(pixel, image->green_mask) << 8) |
                                                          Channel(pixel, image->blue_mask);
      }
    XDestroyImage(image);
  }

  // A window moved, resized or unmapped meanwhile leaves pixels that may not be its own.
  WindowPlace after;
  return Place(window, &after) && after == before;
}

namespace {

// A window's name in UTF-8: _NET_WM_NAME, which window managers show, or else WM_NAME when it
// is a Latin-1 string (a program in a UTF-8 locale sets WM_NAME in UTF-8 too).
bool WindowName(Display* display, Window window, std::string* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Atom property = XInternAtom(display, "_NET_WM_NAME", False);
  // The length is in 32-bit units, so at most 4096 bytes of the name are read. With format 8,
  // count is the number of bytes.
  if (XGetWindowProperty(display, window, property, 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && format == 8) {
    name->assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return true;
  }
  if (data != nullptr) XFree(data);
  char* fetched = nullptr;
  if (XFetchName(display, window, &fetched) == 0 || fetched == nullptr) return false;
  name->assign(fetched);
  XFree(fetched);
  return true;
}

}  // namespace

bool XScreen::WaitForWindow(const std::string& title, WaitClock::time_point deadline,
                            unsigned long* window) {
  if (display_ == nullptr) return false;
  Display* display = AsDisplay(display_);
  return WaitUntil(deadline, [&] {
    std::vector<Window> all;
    // The result is ignored on purpose: one window vanishing during the walk fails the whole
    // reading, yet the rest of the list is still good. The tree is walked anew on each try to find
    // new windows.
    Answered(display, [&] {
      CollectWindows(display, DefaultRootWindow(display), &all);
      return true;
    });
    for (Window candidate : all) {
      std::string name;
      bool named =
          Answered(display, [&] { return WindowName(display, candidate, &name); }) && name == title;
      WindowPlace place;
      // The title must match exactly, and a window that is not yet viewable is passed over until a
      // later try.
      if (named && Place(candidate, &place) && place.viewable) {
        *window = candidate;
        return true;
      }
    }
    return false;
  });
}

bool XScreen::WaitUntilViewable(unsigned long window, bool viewable,
                                WaitClock::time_point deadline) {
  return WaitUntil(deadline, [&] {
    WindowPlace place;
    // A destroyed window has no place, so it meets neither value of viewable and the wait runs to
    // its deadline.
    return Place(window, &place) && place.viewable == viewable;
  });
}

// Gives the first word of WM_STATE, where 1 is normal and 3 is iconic. A missing property or a
// failed reading gives 0, the same as the withdrawn state.
long XScreen::WmState(unsigned long window) {
  if (display_ == nullptr) return 0;
  Display* display = AsDisplay(display_);
  Atom state = XInternAtom(display, "WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long result = 0;
  bool read = Answered(display, [&] {
    return XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count,
                              &after, &data) == Success;
  });
  // Xlib hands out format 32 items as longs, even where a long has 64 bits, hence the cast below.
  if (read && data != nullptr && count > 0 && format == 32)
    result = reinterpret_cast<long*>(data)[0];
  if (data != nullptr) XFree(data);
  return result;
}

bool XScreen::Pointer(unsigned long window, int* x, int* y) {
  if (display_ == nullptr) return false;
  Display* display = AsDisplay(display_);
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0;
  unsigned int mask = 0;
  // The position is relative to the window and may lie outside it; false also when the pointer is
  // on another screen.
  return Answered(display, [&] {
    return XQueryPointer(display, window, &root, &child, &rootX, &rootY, x, y, &mask) != 0;
  });
}

// Asks the program to close its window, as a window manager's close button does; the program
// decides what to do, so a caller has to wait for the effect.
void XScreen::RequestClose(unsigned long window) {
  if (display_ == nullptr) return;
  Display* display = AsDisplay(display_);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  // No answer is awaited here, so without the flush the request could stay in Xlib's buffer.
  XFlush(display);
}

}  // namespace test
