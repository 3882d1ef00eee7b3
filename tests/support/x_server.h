// A private X server (Xvfb, optionally with a window manager) for tests that need real windows.
// The server picks a free display number itself; DISPLAY and SDL_VIDEODRIVER=x11 point at it while
// the object lives.
#pragma once

#include <sys/types.h>

#include <string>

namespace test {

class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb with one screen of the given size (24-bit) and, when asked, a window manager,
  // and waits until both say they are ready (up to test::kWaitSeconds each). Returns false with
  // a message in error() when that fails.
  bool Start(int width = 1280, int height = 1024, bool windowManager = true);
  // Ends the window manager and the server, as a server that goes away under its clients.
  void Stop();
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
  std::string error_;
  std::string readyFifo_;
};

}  // namespace test
