// sys/: what the runner needs of the system and of SDL's linking: messages, files, libX11.
//
// libX11, opened at run time: only runs with real windows need it, so headless runs start on
// machines without the X libraries. Opened once for the process and kept open (Xlib holds the
// error handlers the runner gives it).
#pragma once

struct _XDisplay;
union _XEvent;

namespace runner {

struct Xlib {
  _XDisplay* (*openDisplay)(const char* name) = nullptr;
  int (*closeDisplay)(_XDisplay* display) = nullptr;
  void* (*setErrorHandler)(void* handler) = nullptr;
  void* (*setIoErrorHandler)(void* handler) = nullptr;
  // Absent before libX11 1.7; where absent, Xlib ends the process when a connection breaks.
  void (*setIoErrorExitHandler)(_XDisplay* display, void (*handler)(_XDisplay*, void*),
                                void* data) = nullptr;
  int (*getErrorText)(_XDisplay* display, int code, char* text, int length) = nullptr;
  // XWindowAttributes* as void*: the record's layout is Xlib's own.
  int (*getWindowAttributes)(_XDisplay* display, unsigned long window, void* attributes) = nullptr;
  int (*putBackEvent)(_XDisplay* display, _XEvent* event) = nullptr;
};

// The functions, or null when libX11 cannot be opened.
const Xlib* OpenXlib();

}  // namespace runner
