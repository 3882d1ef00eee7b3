// The edit-run loop with real windows: a script error shown in the window (and on standard
// error, with status 1 once the window is quit), the clipboard copy of the message, reloading on
// save with --watch (a file replaced by a rename, a required file written in place, a version
// with an error and the next one without), and keys named the same pressed and released.
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "runner/run/error_screen.h"
#include "tests/support/capture_helpers.h"
#include "tests/support/folder.h"
#include "tests/support/host_process.h"
#include "tests/support/wait.h"
#include "tests/support/x_screen.h"
#include "tests/x11/runner_windows.h"

namespace {

constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Blending by the renderer rounds its own way.
constexpr int kTolerance = 6;

using test::Folder;

// The first line of `text` as the error screen sets it: the pixels it has over the screen's
// background, 0xRRGGBB, and its size.
struct Line {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

uint8_t Mix(uint32_t ink, uint32_t paper, int shift, uint32_t alpha) {
  uint32_t a = (ink >> shift) & 0xFF, b = (paper >> shift) & 0xFF;
  return static_cast<uint8_t>((a * alpha + b * (255 - alpha) + 127) / 255);
}

Line SetLine(const std::string& text) {
  Line line;
  EXPECT_EQ(TTF_Init(), 0);
  TTF_Font* font = TTF_OpenFont(kFont, runner::kErrorScreenTextSize);
  EXPECT_NE(font, nullptr) << TTF_GetError();
  if (font == nullptr) return line;
  uint32_t ink = runner::kErrorScreenInk;
  SDL_Color colour = {static_cast<Uint8>(ink >> 16), static_cast<Uint8>(ink >> 8),
                      static_cast<Uint8>(ink), 255};
  SDL_Surface* set = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), colour, 0);
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(set, SDL_PIXELFORMAT_ARGB8888, 0);
  line.width = argb->w;
  line.height = argb->h;
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                        static_cast<size_t>(y) * argb->pitch);
    for (int x = 0; x < argb->w; ++x) {
      uint32_t alpha = row[x] >> 24, paper = runner::kErrorScreenBackground;
      line.pixels.push_back(static_cast<uint32_t>(Mix(ink, paper, 16, alpha)) << 16 |
                            static_cast<uint32_t>(Mix(ink, paper, 8, alpha)) << 8 |
                            Mix(ink, paper, 0, alpha));
    }
  }
  SDL_FreeSurface(argb);
  SDL_FreeSurface(set);
  TTF_CloseFont(font);
  TTF_Quit();
  return line;
}

// Whether the picture shows the line at the error screen's margin; `at(x, y)` reads the picture.
template <typename At>
bool ShowsLine(const Line& line, At at) {
  if (line.pixels.empty()) return false;
  for (int y = 0; y < line.height; ++y)
    for (int x = 0; x < line.width; ++x) {
      uint32_t shown = at(runner::kErrorScreenMargin + x, runner::kErrorScreenMargin + y);
      if (test::ColourDistance(shown, line.pixels[static_cast<size_t>(y) * line.width + x]) >
          kTolerance)
        return false;
    }
  return true;
}

bool ShowsLine(const Line& line, const test::WindowShot& shot) {
  return ShowsLine(line, [&](int x, int y) { return shot.At(x, y); });
}

using ErrorScreenX11Test = test::RunnerWindowsTest<::testing::Test>;

// An error in a frame callback: the message in the first display's window, the same text on
// standard error, the screen as the run's last frame, status 1 after Esc.
TEST_F(ErrorScreenX11Test, ShowsTheMessageInTheWindowUntilEscAndExitsWithOne) {
  Folder folder;
  folder.Write("fail.lua",
               "local d = tarnwick.open_display{title = 'failing', width = 480, height = 240}\n"
               "local function jam() error('boom: the gears jammed', 0) end\n"
               "tarnwick.run{frame = function(n)\n"
               "  if n == 0 then print('running') end\n"
               "  if n == 2 then jam() end\n"
               "end}\n");
  std::string shotPath = folder.File("last.png");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--screenshot", shotPath, folder.File("fail.lua")}));
  ASSERT_TRUE(host.WaitForLine("running")) << host.Output();
  // The message and the traceback of the script's own functions, without the runner's frames.
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: boom: the gears jammed")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("stack traceback:")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("\t" + folder.File("fail.lua") + ":2: in ")) << host.Output();

  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("failing", test::Deadline(), &window));
  Line line = SetLine("boom: the gears jammed");
  test::WindowShot shot;
  EXPECT_TRUE(screen->WaitUntilShows(
      window, test::Deadline(), [&](const test::WindowShot& s) { return ShowsLine(line, s); },
      &shot))
      << "the message is not in the window: " << shot.Describe({{2, 2}, {20, 20}});
  EXPECT_EQ(shot.At(2, 2), runner::kErrorScreenBackground & 0xFFFFFFu);

  ASSERT_TRUE(test::Xdo("windowactivate --sync " + std::to_string(window)));
  ASSERT_TRUE(test::Xdo("key Escape"));
  EXPECT_EQ(host.Wait(), 1) << host.Output();
  EXPECT_EQ(host.Output().find("[C]"), std::string::npos) << host.Output();
  EXPECT_EQ(host.Output().find("warning"), std::string::npos) << host.Output();

  test::Picture picture;
  ASSERT_TRUE(test::LoadPicture(shotPath, &picture)) << host.Output();
  EXPECT_EQ(picture.width, 480);
  EXPECT_EQ(picture.height, 240);
  EXPECT_TRUE(ShowsLine(line, [&](int x, int y) { return picture.At(x, y) & 0xFFFFFFu; }))
      << "the last frame is not the error screen";
}

// An error before any display is open: the screen opens a window of its own; a close of it
// quits, and Ctrl+C there puts the message on the clipboard.
TEST_F(ErrorScreenX11Test, OpensAWindowWhenNoneIsOpenAndCopiesTheMessage) {
  Folder folder;
  folder.Write("early.lua", "print('starting')\nerror('no display yet', 0)\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({folder.File("early.lua")}));
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: no display yet")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("Tarnwick: script error", test::Deadline(), &window));
  Line line = SetLine("no display yet");
  test::WindowShot shot;
  EXPECT_TRUE(screen->WaitUntilShows(
      window, test::Deadline(), [&](const test::WindowShot& s) { return ShowsLine(line, s); },
      &shot))
      << "the message is not in the window: " << shot.Describe({{2, 2}, {20, 20}});

  ASSERT_TRUE(test::Xdo("windowactivate --sync " + std::to_string(window)));
  ASSERT_TRUE(test::Xdo("key ctrl+c"));
  std::string pasted;
  EXPECT_TRUE(test::WaitUntil(
      test::Deadline(),
      [&] { return screen->Clipboard(&pasted) && pasted.rfind("no display yet", 0) == 0; }))
      << "clipboard: '" << pasted << "'";
  EXPECT_NE(pasted.find("\nstack traceback:\n\t" + folder.File("early.lua") + ":2: in main chunk"),
            std::string::npos)
      << pasted;

  screen->RequestClose(window);
  EXPECT_EQ(host.Wait(), 1) << host.Output();
}

// A stop signal ends the error screen with the signal's status.
TEST_F(ErrorScreenX11Test, EndsWithTheStatusOfAStopSignal) {
  Folder folder;
  folder.Write("early.lua", "error('stopped from outside', 0)\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({folder.File("early.lua")}));
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: stopped from outside")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("Tarnwick: script error", test::Deadline(), &window));
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 128 + SIGTERM) << host.Output();
}

// With a limit of passes or of seconds, a windowed run prints the error and ends at once: no
// error screen waits for a key.
class ErrorWithALimitX11Test
    : public test::RunnerWindowsTest<::testing::TestWithParam<std::vector<std::string>>> {};

TEST_P(ErrorWithALimitX11Test, PrintsAndEndsAtOnce) {
  Folder folder;
  folder.Write(
      "fail.lua",
      "tarnwick.open_display{title = 'limited', width = 200, height = 100}\n"
      "tarnwick.run{frame = function(n) if n == 2 then error('limited run', 0) end end}\n");
  std::vector<std::string> arguments = GetParam();
  arguments.push_back(folder.File("fail.lua"));
  test::HostProcess host;
  ASSERT_TRUE(host.Start(arguments));
  EXPECT_EQ(host.Wait(), 1) << host.Output();
  EXPECT_NE(host.Output().find("tarnwick-host: limited run\n"), std::string::npos) << host.Output();
}

INSTANTIATE_TEST_SUITE_P(Limits, ErrorWithALimitX11Test,
                         ::testing::Values(std::vector<std::string>{"--frames", "100"},
                                           std::vector<std::string>{"--seconds", "600"}));

using WatchX11Test = test::RunnerWindowsTest<::testing::Test>;

// A version of the watched script: a window titled `title`, a file it requires, and a line
// printed at its first frame.
std::string Version(const std::string& title, const std::string& extra = "") {
  return "package.path = arg[0]:match('^(.*)/') .. '/?.lua;' .. package.path\n"
         "local piece = require('piece')\n"
         "local d = tarnwick.open_display{title = '" +
         title +
         "', width = 320, height = 200}\n"
         "tarnwick.begin_double_buffer(d)\n"
         "tarnwick.run{frame = function(n)\n"
         "  tarnwick.cls(d, 0xFF204060)\n"
         "  tarnwick.flip(d)\n"
         "  if n == 0 then print('first frame of " +
         title + " with ' .. piece) end\n" + extra + "end}\n";
}

// Waits for the window of that title and its place once it shows.
bool WindowPlace(test::XScreen& screen, const std::string& title, unsigned long* window,
                 test::WindowPlace* place) {
  return screen.WaitForWindow(title, test::Deadline(), window) &&
         test::WaitUntil(test::Deadline(),
                         [&] { return screen.Place(*window, place) && place->viewable; });
}

int CountLines(const std::string& output, const std::string& part) {
  int count = 0;
  for (size_t at = output.find(part); at != std::string::npos; at = output.find(part, at + 1))
    ++count;
  return count;
}

// The script replaced by a rename, then the file it requires written in place: each save runs
// the script again from the top, with one line, and the window stays where it was moved.
TEST_F(WatchX11Test, RunsTheScriptAgainWhenAWatchedFileIsSaved) {
  Folder folder;
  folder.Write("piece.lua", "return 'piece 1'\n");
  folder.Write("game.lua", Version("watched 1"));
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--watch", folder.File("game.lua")}));
  ASSERT_TRUE(host.WaitForLine("first frame of watched 1 with piece 1")) << host.Output();
  unsigned long window = 0;
  test::WindowPlace first;
  ASSERT_TRUE(WindowPlace(*screen, "watched 1", &window, &first));
  // Moved away from where it opened (the middle of the screen), so its place is the person's.
  test::WindowPlace opened = first;
  ASSERT_TRUE(test::Xdo("windowmove --sync " + std::to_string(window) + " 130 90"));
  ASSERT_TRUE(test::WaitUntil(test::Deadline(), [&] {
    return screen->Place(window, &first) && first.viewable && first.x != opened.x;
  }));

  folder.Replace("game.lua", Version("watched 2"));
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: " + folder.File("game.lua") + " changed; running"))
      << host.Output();
  ASSERT_TRUE(host.WaitForLine("first frame of watched 2 with piece 1")) << host.Output();
  unsigned long second = 0;
  test::WindowPlace place;
  ASSERT_TRUE(WindowPlace(*screen, "watched 2", &second, &place));
  EXPECT_TRUE(test::WaitUntil(test::Deadline(),
                              [&] { return screen->Place(second, &place) && place == first; }))
      << "before: " << first.x << "," << first.y << " " << first.width << "x" << first.height
      << "; after: " << place.x << "," << place.y << " " << place.width << "x" << place.height;

  folder.Write("piece.lua", "return 'piece 2'\n");
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: " + folder.File("piece.lua") + " changed; running"))
      << host.Output();
  ASSERT_TRUE(host.WaitForLine("first frame of watched 2 with piece 2")) << host.Output();

  ASSERT_TRUE(WindowPlace(*screen, "watched 2", &second, &place));
  screen->RequestClose(second);
  EXPECT_EQ(host.Wait(), 0) << host.Output();
  EXPECT_EQ(CountLines(host.Output(), " changed; running "), 2) << host.Output();
  EXPECT_EQ(host.Output().find("warning"), std::string::npos) << host.Output();
}

// A version that fails shows the error screen and waits; the next save runs the fixed version.
TEST_F(WatchX11Test, AnErrorInTheNewVersionWaitsOnTheErrorScreenForTheNextSave) {
  Folder folder;
  folder.Write("piece.lua", "return 'piece'\n");
  folder.Write("game.lua", Version("steady"));
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--watch", folder.File("game.lua")}));
  ASSERT_TRUE(host.WaitForLine("first frame of steady with piece")) << host.Output();

  folder.Replace("game.lua",
                 Version("broken", "  if n == 1 then error('the new version broke', 0) end\n"));
  ASSERT_TRUE(host.WaitForLine("first frame of broken with piece")) << host.Output();
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: the new version broke")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("broken", test::Deadline(), &window));
  Line line = SetLine("the new version broke");
  test::WindowShot shot;
  EXPECT_TRUE(screen->WaitUntilShows(
      window, test::Deadline(), [&](const test::WindowShot& s) { return ShowsLine(line, s); },
      &shot))
      << "the message is not in the window: " << shot.Describe({{2, 2}, {20, 20}});

  folder.Replace("game.lua", Version("mended"));
  ASSERT_TRUE(host.WaitForLine("first frame of mended with piece")) << host.Output();
  unsigned long mended = 0;
  test::WindowPlace place;
  ASSERT_TRUE(WindowPlace(*screen, "mended", &mended, &place));
  screen->RequestClose(mended);
  EXPECT_EQ(host.Wait(), 0) << host.Output();
  EXPECT_EQ(CountLines(host.Output(), " changed; running "), 2) << host.Output();
  EXPECT_EQ(host.Output().find("warning"), std::string::npos) << host.Output();
}

using KeyNamesX11Test = test::RunnerWindowsTest<::testing::Test>;

// Shift+A pressed and let go after Shift: the codes differ (0x41, then 0x61), the name does not,
// and key_down follows it by name. Caps Lock counts for neither; special keys have their names.
TEST_F(KeyNamesX11Test, ShiftAPressedAndReleasedHasOneName) {
  Folder folder;
  folder.Write("keys.lua",
               "tarnwick.open_display{title = 'keys', width = 200, height = 100}\n"
               "print('ready')\n"
               "tarnwick.run{wait = true, event = function(e)\n"
               "  if e.type == 'activate' and e.active then print('active') end\n"
               "  if e.type == 'key' then\n"
               "    print(string.format('key code=0x%X key=%s pressed=%s down=%s', e.code,\n"
               "      tostring(e.key), tostring(e.pressed), tostring(tarnwick.key_down(e.key))))\n"
               "  end\n"
               "end}\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({folder.File("keys.lua")}));
  ASSERT_TRUE(host.WaitForLine("ready")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("keys", test::Deadline(), &window));
  ASSERT_TRUE(test::Xdo("windowactivate --sync " + std::to_string(window)));
  ASSERT_TRUE(host.WaitForLine("active")) << host.Output();

  // Each press is seen before its release is made: the key state follows every event a pass of
  // the loop takes, so a release taken in the same pass would show as not down at the press.
  ASSERT_TRUE(test::Xdo("keydown shift keydown a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x41 key=a pressed=true down=true")) << host.Output();
  ASSERT_TRUE(test::Xdo("keyup shift keyup a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x61 key=a pressed=false down=false")) << host.Output();
  // Caps Lock changes neither the code nor the name.
  ASSERT_TRUE(test::Xdo("key Caps_Lock keydown b"));
  EXPECT_TRUE(host.WaitForLine("key code=0x62 key=b pressed=true down=true")) << host.Output();
  ASSERT_TRUE(test::Xdo("keyup b key Caps_Lock"));
  EXPECT_TRUE(host.WaitForLine("key code=0x62 key=b pressed=false down=false")) << host.Output();
  ASSERT_TRUE(test::Xdo("key F5 Left space"));
  EXPECT_TRUE(host.WaitForLine("key code=0x109 key=f5 pressed=true")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("key code=0x103 key=left pressed=true")) << host.Output();
  EXPECT_TRUE(host.WaitForLine("key code=0x114 key=space pressed=true")) << host.Output();

  screen->RequestClose(window);
  EXPECT_EQ(host.Wait(), 0) << host.Output();
}

}  // namespace

namespace {

// Nobody is there to read an error screen of a replay in a window: the error is printed and the
// run ends at once.
TEST_F(ErrorScreenX11Test, AReplayInAWindowPrintsTheErrorAndEndsAtOnce) {
  Folder folder;
  folder.Write(
      "fail.lua",
      "tarnwick.open_display{title = 'replayed', width = 200, height = 100}\n"
      "tarnwick.run{frame = function(n) if n == 2 then error('replayed run', 0) end end}\n");
  folder.Write("session.txt", "tarnwick input 1\n1 dt 0.016666666666666666\n100 end\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({"--replay", folder.File("session.txt"), folder.File("fail.lua")}));
  EXPECT_EQ(host.Wait(), 1) << host.Output();
  EXPECT_NE(host.Output().find("tarnwick-host: replayed run\n"), std::string::npos)
      << host.Output();
}

// In a window too small for the message and the hint together, the message comes first, whole.
TEST_F(ErrorScreenX11Test, ASmallWindowShowsTheMessage) {
  Folder folder;
  folder.Write("fail.lua",
               "local d = tarnwick.open_display{title = 'small', width = 200, height = 120}\n"
               "tarnwick.run{frame = function(n) if n == 2 then error('boom', 0) end end}\n");
  test::HostProcess host;
  ASSERT_TRUE(host.Start({folder.File("fail.lua")}));
  ASSERT_TRUE(host.WaitForLine("tarnwick-host: boom")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen->WaitForWindow("small", test::Deadline(), &window));
  Line line = SetLine("boom");
  test::WindowShot shot;
  EXPECT_TRUE(screen->WaitUntilShows(
      window, test::Deadline(), [&](const test::WindowShot& s) { return ShowsLine(line, s); },
      &shot))
      << "the message is not in the window: " << shot.Describe({{2, 2}, {20, 20}});
  host.Signal(SIGTERM);
  host.Wait();
}

}  // namespace
