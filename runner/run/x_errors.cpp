#include "runner/run/x_errors.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>

#include "runner/run/stopping.h"

namespace runner {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);
using IoErrorExitHandler = void (*)(Display*, void*);

struct Xlib {
  void* library = nullptr;
  ErrorHandler (*setErrorHandler)(ErrorHandler) = nullptr;
  IoErrorHandler (*setIoErrorHandler)(IoErrorHandler) = nullptr;
  void (*setIoErrorExitHandler)(Display*, IoErrorExitHandler, void*) = nullptr;
  int (*getErrorText)(Display*, int, char*, int) = nullptr;
} xlib;

std::atomic<bool> failed{false};

// A refused request: a window or drawable gone means a window was destroyed from outside.
int OnError(Display* display, XErrorEvent* event) {
  failed.store(true);
  if (event->error_code == BadWindow || event->error_code == BadDrawable) {
    RequestStop("a display's window was destroyed by another program");
    return 0;
  }
  char text[128] = "";
  if (xlib.getErrorText != nullptr)
    xlib.getErrorText(display, event->error_code, text, static_cast<int>(sizeof text));
  char reason[256];
  std::snprintf(reason, sizeof reason, "the X server refused a request (X error: %s)", text);
  RequestStop(reason);
  return 0;
}

// Xlib goes on after OnIoError with the connection marked broken: its calls on it return at once.
void OnIoErrorExit(Display*, void*) {}

// Once its connection is broken SDL cannot be trusted to go on: its event pump takes the empty
// answers of a dead connection for real ones (an atom's missing name, read as a string). The run
// ends here, with the captures it has: the sound, the last frame that was read.
int OnIoError(Display* display) {
  failed.store(true);
  RequestStop("the connection to the X server was lost");
  if (EndAfterXLoss("the connection to the X server was lost")) return 0;
  // No run to end: Xlib is told to go on rather than end the process.
  if (xlib.setIoErrorExitHandler != nullptr)
    xlib.setIoErrorExitHandler(display, &OnIoErrorExit, nullptr);
  return 0;
}

template <typename F>
void Find(F* function, const char* name) {
  *function = reinterpret_cast<F>(dlsym(xlib.library, name));
}

}  // namespace

void CatchXErrors() {
  if (xlib.library != nullptr) return;
  // Kept open for the rest of the process: Xlib holds the handlers.
  xlib.library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib.library == nullptr) return;
  Find(&xlib.setErrorHandler, "XSetErrorHandler");
  Find(&xlib.setIoErrorHandler, "XSetIOErrorHandler");
  Find(&xlib.setIoErrorExitHandler, "XSetIOErrorExitHandler");
  Find(&xlib.getErrorText, "XGetErrorText");
  if (xlib.setErrorHandler != nullptr) xlib.setErrorHandler(&OnError);
  if (xlib.setIoErrorHandler != nullptr) xlib.setIoErrorHandler(&OnIoError);
}

void KeepRunningAfterXLoss(SDL_Window* window) {
  if (window == nullptr || xlib.setIoErrorExitHandler == nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  xlib.setIoErrorExitHandler(info.info.x11.display, &OnIoErrorExit, nullptr);
}

bool XConnectionFailed() {
  return failed.load();
}

}  // namespace runner
