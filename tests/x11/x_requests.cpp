/*
 * Sends a hand-built close message over the caller's connection, and steers SDL through
 * environment variables, which count only if set before SDL reads them.
 */
#include "tests/x11/x_requests.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace test {

void RequestClose(void* display, unsigned long window) {
  auto* x = static_cast<Display*>(display);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  // XSendEvent only queues the request; unflushed, it could sit in Xlib's buffer while the caller
  // waits.
  XFlush(x);
}

void AvoidGlUnderThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
  // The final 1 overrides a value already in the environment.
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
#endif
}

}  // namespace test
