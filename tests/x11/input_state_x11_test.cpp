// The input state a script can ask for, with a real window and keys and buttons pressed through
// the X server: a letter is one key with and without Shift, a press of a key already down is a
// repeat, and the mouse query gives the pointer's place and buttons.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/capture_helpers.h"
#include "tests/support/host_process.h"
#include "tests/support/text_files.h"
#include "tests/support/wait.h"
#include "tests/support/x_screen.h"
#include "tests/support/x_server.h"

namespace {

// Prints "open" once its display exists, then every key event with the state of the key `a` after
// it, and the mouse query at every button event.
constexpr char kScript[] = R"(
local d = tarnwick.open_display{title = "input state", width = 160, height = 120}
print("open")
tarnwick.run{wait = true, event = function(e)
  if e.type == "key" then
    print(string.format("key code=0x%X pressed=%s repeat=%s a_down=%s", e.code,
                        tostring(e.pressed), tostring(e["repeat"]),
                        tostring(tarnwick.key_down(tarnwick.keys.a))))
  elseif e.type == "mouse" and e.button ~= 0 then
    print("mouse", tarnwick.mouse(d))
  elseif e.type == "activate" and e.active then
    print("active")
  end
end}
)";

TEST(InputStateX11, KeysAcrossShiftRepeatsAndTheMouse) {
  test::XServer server;
  ASSERT_TRUE(server.Start()) << server.error();
  std::string script = test::WriteTempFile("input.lua", kScript);
  test::HostProcess host;
  ASSERT_TRUE(host.Start({script}));
  test::XScreen screen(server.display());
  ASSERT_TRUE(host.WaitForLine("open")) << host.Output();
  unsigned long window = 0;
  ASSERT_TRUE(screen.WaitForWindow("input state", test::Deadline(), &window)) << host.Output();
  std::string id = std::to_string(window);
  ASSERT_TRUE(test::Xdo("windowactivate --sync " + id));
  ASSERT_TRUE(host.WaitForLine("active")) << host.Output();

  // Pressed without Shift, released with it: the release carries the upper-case code and still
  // lets go of the key.
  ASSERT_TRUE(test::Xdo("keydown a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x61 pressed=true repeat=false a_down=true"))
      << host.Output();
  ASSERT_TRUE(test::Xdo("keydown shift"));
  ASSERT_TRUE(test::Xdo("keyup a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x41 pressed=false repeat=false a_down=false"))
      << host.Output();

  // With Shift held: a press, then a second press of the key already down.
  ASSERT_TRUE(test::Xdo("keydown a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x41 pressed=true repeat=false a_down=true"))
      << host.Output();
  ASSERT_TRUE(test::Xdo("keydown a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x41 pressed=true repeat=true a_down=true"))
      << host.Output();
  ASSERT_TRUE(test::Xdo("keyup shift"));
  ASSERT_TRUE(test::Xdo("keyup a"));
  EXPECT_TRUE(host.WaitForLine("key code=0x61 pressed=false repeat=false a_down=false"))
      << host.Output();

  // The mouse query at a press and a release of the left button.
  ASSERT_TRUE(test::Xdo("mousemove --window " + id + " --sync 30 20 mousedown 1"));
  EXPECT_TRUE(host.WaitForLine("mouse\t30\t20\ttrue\tfalse\tfalse")) << host.Output();
  ASSERT_TRUE(test::Xdo("mouseup 1"));
  EXPECT_TRUE(host.WaitForLine("mouse\t30\t20\tfalse\tfalse\tfalse")) << host.Output();

  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 143) << host.Output();
  std::remove(script.c_str());
}

}  // namespace
