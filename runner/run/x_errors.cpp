// run/: a run's life: drivers, the plug-in, the Lua state, stops, the waker, reloads, error screen.
#include "runner/run/x_errors.h"

#include <SDL_syswm.h>

#include <cstdio>

#include "runner/run/stopping.h"
#include "runner/sys/sdl_interpose.h"
#include "runner/sys/xlib.h"

namespace runner {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);

constexpr char kConnectionLost[] = "the connection to the X server was lost";

std::jmp_buf* landing = nullptr;  // the main thread's, while the script runs

// A refused request: a window or drawable gone means a window was destroyed from outside. The
// connection itself is healthy: the run stops and closes everything as after a signal.
int OnError(Display* display, XErrorEvent* event) {
  if (event->error_code == BadWindow || event->error_code == BadDrawable) {
    RequestStop("a display's window was destroyed by another program");
    return 0;
  }
  char text[128] = "";
  if (const Xlib* xlib = OpenXlib(); xlib != nullptr && xlib->getErrorText != nullptr)
    xlib->getErrorText(display, event->error_code, text, static_cast<int>(sizeof text));
  char reason[256];
  std::snprintf(reason, sizeof reason, "the X server refused a request (X error: %s)", text);
  RequestStop(reason);
  return 0;
}

// Xlib goes on after OnIoError with the connection marked broken: its calls on it return at once.
void OnIoErrorExit(Display*, void*) {}

// A broken connection, on whichever thread met it: nothing more is pumped from it or drawn
// into its windows, and the run stops; its main thread writes the captures.
int OnIoError(Display* display) {
  MarkXConnectionLost();
  RequestStop(kConnectionLost);
  if (landing != nullptr && OnMainThread()) std::longjmp(*landing, 1);
  const Xlib* xlib = OpenXlib();
  if (xlib != nullptr && xlib->setIoErrorExitHandler != nullptr)
    xlib->setIoErrorExitHandler(display, &OnIoErrorExit, nullptr);
  return 0;
}

}  // namespace

void CatchXErrors() {
  static bool caught = false;
  const Xlib* xlib = OpenXlib();
  if (caught || xlib == nullptr) return;
  caught = true;
  if (xlib->setErrorHandler != nullptr)
    xlib->setErrorHandler(reinterpret_cast<void*>(static_cast<ErrorHandler>(&OnError)));
  if (xlib->setIoErrorHandler != nullptr)
    xlib->setIoErrorHandler(reinterpret_cast<void*>(static_cast<IoErrorHandler>(&OnIoError)));
}

void SetXLossLanding(std::jmp_buf* where) {
  landing = where;
}

void ForgetIfDestroyed(SDL_Window* window) {
  const Xlib* xlib = OpenXlib();
  if (window == nullptr || xlib == nullptr || xlib->getWindowAttributes == nullptr ||
      xlib->putBackEvent == nullptr || XConnectionLost())
    return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  // What the server said of the window so far is taken first.
  SDL_PumpEvents();
  XWindowAttributes attributes;
  // A refused request (the window is gone) comes to OnError, which has stopped the run already.
  if (xlib->getWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0)
    return;
  // Left in Xlib's queue for SDL's wait to find, whether SDL still takes the window for shown
  // or not (on a window that is gone it cannot ask the server whether it is mapped); nothing
  // pumps events before SDL destroys the window. Once the window is destroyed, an event left
  // over names a window SDL no longer knows, and is passed over.
  XEvent unmap = {};
  unmap.xunmap.type = UnmapNotify;
  unmap.xunmap.display = info.info.x11.display;
  unmap.xunmap.event = info.info.x11.window;
  unmap.xunmap.window = info.info.x11.window;
  xlib->putBackEvent(info.info.x11.display, &unmap);
}

void KeepRunningAfterXLoss(SDL_Window* window) {
  const Xlib* xlib = OpenXlib();
  if (window == nullptr || xlib == nullptr || xlib->setIoErrorExitHandler == nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  xlib->setIoErrorExitHandler(info.info.x11.display, &OnIoErrorExit, nullptr);
}

}  // namespace runner
