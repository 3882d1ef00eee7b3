// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
#include "runner/sys/xlib.h"

#include <dlfcn.h>

namespace runner {
namespace {

// F is deduced from the field, so the address takes the type Xlib declares for it; a missing
// symbol leaves the field null.
template <typename F>
void Find(void* library, F* function, const char* name) {
  *function = reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

const Xlib* OpenXlib() {
  // The initialiser runs once even when threads race here, and its result is kept: after a
  // failure, later calls return null without another try.
  static const Xlib* const xlib = []() -> const Xlib* {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Xlib functions;
    Find(library, &functions.openDisplay, "XOpenDisplay");
    Find(library, &functions.closeDisplay, "XCloseDisplay");
    Find(library, &functions.setErrorHandler, "XSetErrorHandler");
    Find(library, &functions.setIoErrorHandler, "XSetIOErrorHandler");
    Find(library, &functions.setIoErrorExitHandler, "XSetIOErrorExitHandler");
    Find(library, &functions.getErrorText, "XGetErrorText");
    Find(library, &functions.getWindowAttributes, "XGetWindowAttributes");
    Find(library, &functions.putBackEvent, "XPutBackEvent");
    // These two are required; any other field may be null, so callers must check it before
    // calling.
    if (functions.openDisplay == nullptr || functions.closeDisplay == nullptr) return nullptr;
    return &functions;
  }();
  return xlib;
}

}  // namespace runner
