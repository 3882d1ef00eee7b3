// The script runner with a real window: a private X server with a window manager, the input
// example running in tarnwick-host, and xdotool typing, clicking, scrolling and moving the window.
// The events the script prints are the host records the plug-in posted; an X screenshot shows
// the frame the script drew at the window's place.
#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/x_server.h"
#include "tests/x11/x_requests.h"

extern char** environ;

namespace {

constexpr int kLineTimeoutMs = 20000;

// tarnwick-host running a script, its standard output and error read line by line.
class HostProcess {
 public:
  bool Start(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {TARNWICK_HOST_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    output_ = fds[0];
    return spawned == 0;
  }

  ~HostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  // Reads lines until one starts with `prefix`; true when it came. Every line read is kept.
  bool WaitForLine(const std::string& prefix, std::string* found = nullptr) {
    for (size_t i = checked_;; ++i) {
      while (i >= lines_.size())
        if (!ReadLine()) return false;
      checked_ = i + 1;
      if (lines_[i].rfind(prefix, 0) == 0) {
        if (found != nullptr) *found = lines_[i];
        return true;
      }
    }
  }

  // Waits for the process to end; its exit status, -1 when it did not exit normally.
  int Wait() {
    while (ReadLine()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Output() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  bool ReadLine() {
    std::string line;
    char c;
    while (true) {
      pollfd p = {output_, POLLIN, 0};
      if (poll(&p, 1, kLineTimeoutMs) <= 0) return false;
      if (read(output_, &c, 1) != 1) {
        if (line.empty()) return false;
        break;
      }
      if (c == '\n') break;
      line.push_back(c);
    }
    lines_.push_back(line);
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::vector<std::string> lines_;
  size_t checked_ = 0;
};

bool Xdo(const std::string& command) {
  test::ProgramResult result = test::RunProgram(command);
  if (result.status != 0) ADD_FAILURE() << command << ": " << result.output;
  return result.status == 0;
}

// Reads "x=<n> y=<n>" out of an event line.
bool Position(const std::string& line, int* x, int* y) {
  size_t at = line.find("x=");
  return at != std::string::npos && std::sscanf(line.c_str() + at, "x=%d y=%d", x, y) == 2;
}

// The root window's picture through ImageMagick's import, as 0xRRGGBB words.
struct RootPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
};

bool TakeRootPicture(const std::string& path, RootPicture* picture) {
  if (test::RunProgram("import -window root -depth 8 ppm:" + path).status != 0) return false;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  in >> magic >> picture->width >> picture->height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255 || picture->width <= 0) return false;
  std::vector<unsigned char> bytes(static_cast<size_t>(picture->width) * picture->height * 3);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return false;
  picture->pixels.resize(bytes.size() / 3);
  for (size_t i = 0; i < picture->pixels.size(); ++i)
    picture->pixels[i] = (bytes[3 * i] << 16) | (bytes[3 * i + 1] << 8) | bytes[3 * i + 2];
  std::remove(path.c_str());
  return true;
}

class RunnerX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    test::AvoidGlUnderThreadSanitizer();
    ASSERT_TRUE(server.Start()) << server.error();
    display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display != nullptr) XCloseDisplay(display);
  }

  // Where the window's own area begins on the screen.
  bool Origin(Window window, int* x, int* y) {
    Window child;
    return XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child);
  }

  test::XServer server;
  Display* display = nullptr;
};

TEST_F(RunnerX11Test, InputEchoReceivesTheHostRecordsAndShowsItsFrame) {
  HostProcess host;
  std::string script = std::string(TARNWICK_SOURCE_DIR) + "/examples/input.lua";
  ASSERT_TRUE(host.Start({script, "100", "100"}));
  ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();

  test::ProgramResult search = test::RunProgram("xdotool search --sync --name '^Tarnwick input$'");
  ASSERT_EQ(search.status, 0) << search.output;
  Window window = std::stoul(search.output);
  std::string id = std::to_string(window);
  ASSERT_TRUE(Xdo("xdotool windowactivate --sync " + id));
  ASSERT_TRUE(host.WaitForLine("activate active=true")) << host.Output();

  // Shift+a: the key record carries 0x41 and the left shift's qualifier.
  ASSERT_TRUE(Xdo("xdotool key shift+a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x41 pressed=true qualifiers=0x80010000"))
      << host.Output();

  // A click at a known point of the window: press and release at that point, left button.
  ASSERT_TRUE(Xdo("xdotool mousemove --window " + id + " --sync 40 30 click 1"));
  EXPECT_TRUE(host.WaitForLine("mouse x=40 y=30 button=1 pressed=true")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("mouse x=40 y=30 button=1 pressed=false")) << host.Output();

  // The wheel: one step away from the user, one step back.
  ASSERT_TRUE(Xdo("xdotool click 4"));
  EXPECT_TRUE(host.WaitForLine("wheel steps=1")) << host.Output();
  ASSERT_TRUE(Xdo("xdotool click 5"));
  EXPECT_TRUE(host.WaitForLine("wheel steps=-1")) << host.Output();

  // The frame drawn after the click shows at the window's place: the grey border, the inner
  // area and the mark where the mouse was pressed. The picture is asked for until the X server
  // shows the latest frame.
  int originX = 0, originY = 0;
  ASSERT_TRUE(Origin(window, &originX, &originY));
  RootPicture picture;
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    ASSERT_TRUE(TakeRootPicture(::testing::TempDir() + "tw-root.ppm", &picture));
    shown = picture.At(originX + 40, originY + 30) == 0xFFD040;
  }
  EXPECT_TRUE(shown) << "no click mark at the window's place (" << originX << ", " << originY
                     << ")";
  EXPECT_EQ(picture.At(originX + 2, originY + 2), 0x202020u);
  EXPECT_EQ(picture.At(originX + 15, originY + 15), 0x606060u);
  EXPECT_EQ(picture.At(originX + 160, originY + 120), 0x303048u);
  EXPECT_EQ(picture.At(originX + 30, originY + 30), 0x303048u);

  // Two moves of the window: the move records differ by the distance it moved.
  std::string first, second;
  ASSERT_TRUE(Xdo("xdotool windowmove --sync " + id + " 300 200"));
  ASSERT_TRUE(host.WaitForLine("move ", &first)) << host.Output();
  ASSERT_TRUE(Xdo("xdotool windowmove --sync " + id + " 400 260"));
  ASSERT_TRUE(host.WaitForLine("move ", &second)) << host.Output();
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(Position(first, &x1, &y1)) << first;
  ASSERT_TRUE(Position(second, &x2, &y2)) << second;
  EXPECT_EQ(x2 - x1, 100) << first << " then " << second;
  EXPECT_EQ(y2 - y1, 60) << first << " then " << second;

  // Closing the window: the close record, then the quit code ends the main loop.
  test::RequestClose(display, window);
  EXPECT_TRUE(host.WaitForLine("close")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("quit code=1003")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("input: done")) << host.Output();
  EXPECT_EQ(host.Wait(), 0) << host.Output();
  EXPECT_EQ(host.Output().find("warning"), std::string::npos) << host.Output();
}

// Single-buffered drawing shows at once, and shows again when the window is uncovered: the host
// answers the plug-in's refresh request for an exposed display.
TEST_F(RunnerX11Test, SingleBufferedDrawingShowsAndIsShownAgainWhenExposed) {
  HostProcess host;
  ASSERT_TRUE(host.Start({std::string(TARNWICK_SOURCE_DIR) + "/examples/drawing.lua"}));
  ASSERT_TRUE(host.WaitForLine("drawing: done")) << host.Output();
  test::ProgramResult search =
      test::RunProgram("xdotool search --sync --name '^Tarnwick drawing$'");
  ASSERT_EQ(search.status, 0) << search.output;
  Window window = std::stoul(search.output);
  std::string id = std::to_string(window);

  // The red rectangle, the tile's red quarter and the gradient's corner, drawn by the script.
  auto drawingShown = [&](RootPicture* picture) {
    int x = 0, y = 0;
    if (!Origin(window, &x, &y)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (!TakeRootPicture(::testing::TempDir() + "tw-root.ppm", picture)) return false;
      if (picture->At(x + 50, y + 40) == 0xE04040 && picture->At(x + 205, y + 185) == 0xCC3333 &&
          picture->At(x + 200, y + 100) == 0x000080)
        return true;
    }
    return false;
  };
  RootPicture picture;
  EXPECT_TRUE(drawingShown(&picture)) << "the drawing is not on the screen";

  ASSERT_TRUE(Xdo("xdotool windowminimize --sync " + id));
  ASSERT_TRUE(Xdo("xdotool windowactivate --sync " + id));
  EXPECT_TRUE(drawingShown(&picture)) << "the drawing did not come back after the window did";

  // The close ends the script's waiting loop, and with it the script.
  test::RequestClose(display, window);
  EXPECT_EQ(host.Wait(), 0) << host.Output();
}

}  // namespace
