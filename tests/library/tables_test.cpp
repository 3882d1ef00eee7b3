// The library's tables as the host reads them, and the library as scripts see it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/script_args.h"
#include "tests/library/library_fixture.h"
#include "tests/support/run_program.h"

namespace {

using test::LibraryTest;
using test::PluginTest;

// Command names in table order, with the help string each is paired with.
struct CommandRow {
  // Compared with the name in the command table and also pasted into script text after "sdl.", so
  // it must be a valid field name there.
  const char* name;
  // The full text expected of the help table row with the same index, and of the line with that
  // index in the output of --help-sdl.
  const char* help;
};

// One list serves the tests of the command table, the help table, the host's printed help and the
// script's table. The order matters, because rows are matched by index and not looked up by name.
// A command added or moved in the library needs the same change here, and also in the literal
// counts of 49 and the row index 6 used further down.
const CommandRow kExpectedCommands[] = {
    {"EnableOffscreenRender",
     "sdl.EnableOffscreenRender() -- enable hardware brush offscreen rendering"},
    {"GetJoysticks", "n=sdl.GetJoysticks() -- get number of available joysticks"},
    {"GetButton", "state=sdl.GetButton(port,button) -- query state of specified button"},
    {"GetAxis", "state=sdl.GetAxis(port,axis) -- query state of specified axis"},
    {"GetBall", "dx,dy=sdl.GetBall(port,ball) -- query state of specified ball"},
    {"GetHat", "state=sdl.GetHat(port,hat) -- query state of specified hat"},
    {"GetNumButtons", "num=sdl.GetNumButtons(port) - get number of joystick buttons"},
    {"GetNumAxes", "num=sdl.GetNumAxes(port) -- get number of joystick axes"},
    {"GetNumBalls", "num=sdl.GetNumBalls(port) -- get number of joystick balls"},
    {"GetNumHats", "num=sdl.GetNumHats(port) -- get number of joystick hats"},
    {"ForceJoystickMode",
     "sdl.ForceJoystickMode(port) -- force game controller into joystick mode"},
    {"IsGameController",
     "res=sdl.IsGameController(port) -- check if input device is a game controller"},
    {"StartTextInput", "sdl.StartTextInput() -- start accepting Unicode text events"},
    {"StopTextInput", "sdl.StopTextInput() -- stop receiving Unicode text events"},
    {"SetTextInputRect",
     "sdl.SetTextInputRect(x,y,width,height) -- set the rectangle used to type Unicode text "
     "inputs"},
    {"RenderCopy", "sdl.RenderCopy(display,tex[,src,dst,angle,center,flip]) -- draw texture"},
    {"SetTextureAlphaMod", "r=sdl.SetTextureAlphaMod(tex,alpha) -- set texture alpha modulation"},
    {"SetTextureBlendMode", "r=sdl.SetTextureBlendMode(tex,mode) -- set texture blend mode"},
    {"SetTextureColorMod", "r=sdl.SetTextureColorMod(tex,r,g,b) -- set texture color modulation"},
    {"GetTextureAlphaMod", "alpha=sdl.GetTextureAlphaMod(tex) -- get texture alpha modulation"},
    {"GetTextureBlendMode", "mode=sdl.GetTextureBlendMode(tex) -- get texture blend mode"},
    {"GetTextureColorMod", "r,g,b=sdl.GetTextureColorMod(tex) -- get texture color modulation"},
    {"RenderDrawLine", "sdl.RenderDrawLine(display,x1,y1,x2,y2) -- draw line"},
    {"RenderDrawPoint", "sdl.RenderDrawPoint(display,x,y) -- draw point"},
    {"RenderDrawRect", "sdl.RenderDrawRect(display,x,y,w,h) -- draw rectangle outline"},
    {"RenderFillRect", "sdl.RenderFillRect(display,x,y,w,h) -- draw filled rectangle"},
    {"RenderClear", "sdl.RenderClear(display) -- clear target"},
    {"RenderPresent", "sdl.RenderPresent(display) -- flip buffers"},
    {"RenderSetClipRect", "sdl.RenderSetClipRect(display[,x,y,w,h]) -- set clip rectangle"},
    {"RenderSetLogicalSize", "sdl.RenderSetLogicalSize(display,w,h) -- set logical size"},
    {"RenderSetScale", "sdl.RenderSetScale(display,sx,sy) -- set scaling factors"},
    {"RenderSetViewport", "sdl.RenderSetViewport(display[,x,y,w,h]) -- set viewport"},
    {"SetRenderDrawBlendMode",
     "sdl.SetRenderDrawBlendMode(display,blendmode) -- set draw blend mode"},
    {"SetRenderDrawColor", "sdl.SetRenderDrawColor(display,r,g,b[,a]) -- set draw color"},
    {"GetRenderDrawBlendMode", "mode=sdl.GetRenderDrawBlendMode(display) -- get draw blend mode"},
    {"GetRenderDrawColor", "r,g,b,a=sdl.GetRenderDrawColor(display) -- get draw color"},
    {"GetRendererOutputSize", "w,h=sdl.GetRendererOutputSize(display) -- get renderer output size"},
    {"RenderGetClipRect", "x,y,w,h=sdl.RenderGetClipRect(display) -- get clip rectangle"},
    {"RenderGetViewport", "x,y,w,h=sdl.RenderGetViewport(display) -- get viewport"},
    {"RenderGetLogicalSize", "w,h=sdl.RenderGetLogicalSize(display) -- get logical size"},
    {"RenderGetScale", "sx,sy=sdl.RenderGetScale(display) -- get scaling factors"},
    {"SetRenderTarget", "sdl.SetRenderTarget(display[,tex]) -- set render target"},
    {"SetWindowFullscreen", "sdl.SetWindowFullscreen(display,mode) -- switch display mode"},
    {"GetCurrentVideoDriver",
     "d$=sdl.GetCurrentVideoDriver() -- return name of current video driver"},
    {"GetCurrentRenderDriver",
     "d$=sdl.GetCurrentRenderDriver(display) -- return name of current render driver"},
    {"GetError", "e$=sdl.GetError() -- get last error"},
    {"ClearError", "sdl.ClearError() -- clear last error"},
    {"GetVersion", "ver,rev,patch=sdl.GetVersion() -- get version information"},
    {"SetScaleQuality", "sdl.SetScaleQuality(q$) -- set scale quality for textures"},
};

// The value is a double, like the numberValue it is compared with.
struct ConstantRow {
  const char* name;
  double value;
};

// The numbers are written out instead of taken from SDL's macros, so that a wrong macro in the
// library's table cannot agree with the same macro here. ConstantValuesMatchSdl makes the
// comparison with SDL itself. The diagonal hats are the sums of their two directions: right 2 and
// down 4 give 6, left 8 and down 4 give 12.
const ConstantRow kExpectedConstants[] = {
    {"SDL_BUTTON_A", 0},
    {"SDL_BUTTON_B", 1},
    {"SDL_BUTTON_X", 2},
    {"SDL_BUTTON_Y", 3},
    {"SDL_BUTTON_BACK", 4},
    {"SDL_BUTTON_GUIDE", 5},
    {"SDL_BUTTON_START", 6},
    {"SDL_BUTTON_LEFTSTICK", 7},
    {"SDL_BUTTON_RIGHTSTICK", 8},
    {"SDL_BUTTON_LEFTSHOULDER", 9},
    {"SDL_BUTTON_RIGHTSHOULDER", 10},
    {"SDL_BUTTON_DPAD_UP", 11},
    {"SDL_BUTTON_DPAD_DOWN", 12},
    {"SDL_BUTTON_DPAD_LEFT", 13},
    {"SDL_BUTTON_DPAD_RIGHT", 14},
    {"SDL_AXIS_LEFTX", 0},
    {"SDL_AXIS_LEFTY", 1},
    {"SDL_AXIS_RIGHTX", 2},
    {"SDL_AXIS_RIGHTY", 3},
    {"SDL_AXIS_TRIGGERLEFT", 4},
    {"SDL_AXIS_TRIGGERRIGHT", 5},
    {"SDL_HAT_CENTERED", 0},
    {"SDL_HAT_UP", 1},
    {"SDL_HAT_RIGHT", 2},
    {"SDL_HAT_DOWN", 4},
    {"SDL_HAT_LEFT", 8},
    {"SDL_HAT_RIGHTUP", 3},
    {"SDL_HAT_RIGHTDOWN", 6},
    {"SDL_HAT_LEFTUP", 9},
    {"SDL_HAT_LEFTDOWN", 12},
    {"SDL_FLIP_NONE", 0},
    {"SDL_FLIP_HORIZONTAL", 1},
    {"SDL_FLIP_VERTICAL", 2},
    {"SDL_BLENDMODE_NONE", 0},
    {"SDL_BLENDMODE_BLEND", 1},
    {"SDL_BLENDMODE_ADD", 2},
    {"SDL_BLENDMODE_MOD", 4},
    {"SDL_ALPHA_OPAQUE", 255},
    {"SDL_WINDOW_FULLSCREEN", 1},
    {"SDL_WINDOW_FULLSCREEN_DESKTOP", 4097},
    {"SDL_WINDOW_WINDOW", 0},
};

// The tests below use 49 directly as a loop bound and as the index of the terminator. This stops
// the build when the list grows or shrinks without them.
static_assert(std::size(kExpectedCommands) == 49);
// In the same way, index 41 is where the constants' terminator is expected.
static_assert(std::size(kExpectedConstants) == 41);

// Each test gets its own fixture and reads the tables through plugin.ep(), as a host would, not
// through symbols linked into the test.
class Tables : public PluginTest {
 protected:
  Tables() : PluginTest(test::Linkage::kLoaded) {}
};

// Walks the table beside the expected list, then looks at the entry just after the last command,
// which has to be the terminator.
TEST_F(Tables, CommandsInOrderWithANullTerminator) {
  const CommandEntry* commands = plugin.ep().GetCommands();
  // An ASSERT and not an EXPECT, because the loop reads through this pointer.
  ASSERT_NE(commands, nullptr);
  for (size_t i = 0; i < std::size(kExpectedCommands); ++i) {
    // If the table is shorter than expected, its terminator turns up here as a null name. Stopping
    // at once keeps the loop from reading past the end of the array.
    ASSERT_NE(commands[i].name, nullptr) << "row " << i;
    EXPECT_STREQ(commands[i].name, kExpectedCommands[i].name) << "row " << i;
    EXPECT_NE(commands[i].function, nullptr) << commands[i].name;
  }
  // This is the entry after the 49 at indexes 0 to 48. One command too many in the library would
  // show up here as a name that is not null.
  EXPECT_EQ(commands[49].name, nullptr);
  EXPECT_EQ(commands[49].function, nullptr);
}

// Compares each pair of rows once, 49 * 48 / 2 = 1176 pairs, by starting j just after i. It
// catches a row copied from its neighbour with the name changed but the function left as it was.
TEST_F(Tables, EveryCommandHasItsOwnFunction) {
  const CommandEntry* commands = plugin.ep().GetCommands();
  for (size_t i = 0; i < 49; ++i)
    for (size_t j = i + 1; j < 49; ++j)
      EXPECT_NE(commands[i].function, commands[j].function)
          << commands[i].name << " and " << commands[j].name;
}

// Works as the command test does, but also requires that each constant is given as a number and
// not as a string.
TEST_F(Tables, ConstantsInOrderAsNumbersWithAZeroTerminator) {
  const ConstantEntry* constants = plugin.ep().GetConstants();
  ASSERT_NE(constants, nullptr);
  for (size_t i = 0; i < std::size(kExpectedConstants); ++i) {
    ASSERT_NE(constants[i].name, nullptr) << "row " << i;
    EXPECT_STREQ(constants[i].name, kExpectedConstants[i].name) << "row " << i;
    // An entry has room for both a string and a number, and a null string is what marks these as
    // numbers.
    EXPECT_EQ(constants[i].stringValue, nullptr) << constants[i].name;
    // Exact comparison of doubles is sound here: the values are small whole numbers, the largest
    // 4097, and a double holds those without rounding.
    EXPECT_EQ(constants[i].numberValue, kExpectedConstants[i].value) << constants[i].name;
  }
  // Index 41 follows the last constant. All three fields of the terminator have to be empty, the
  // number included.
  EXPECT_EQ(constants[41].name, nullptr);
  EXPECT_EQ(constants[41].stringValue, nullptr);
  EXPECT_EQ(constants[41].numberValue, 0.0);
}

// Checks the table against the values in SDL's own headers, with at least one constant from each
// group. For the buttons and axes it takes the last one, which would be off if the numbering had
// slipped anywhere before it.
TEST_F(Tables, ConstantValuesMatchSdl) {
  const ConstantEntry* constants = plugin.ep().GetConstants();
  // Finds a constant by name and not by index, scanning until the null name, so it depends on the
  // terminator that the test above checks.
  auto value = [&](const char* name) {
    for (const ConstantEntry* c = constants; c->name != nullptr; ++c)
      if (std::strcmp(c->name, name) == 0) return c->numberValue;
    // ADD_FAILURE records the missing name but does not end the test, so a value must still be
    // returned. No value compared below is negative, so -1 makes the caller's EXPECT fail as well.
    ADD_FAILURE() << "no constant " << name;
    return -1.0;
  };
  EXPECT_EQ(value("SDL_BUTTON_DPAD_RIGHT"), SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  EXPECT_EQ(value("SDL_AXIS_TRIGGERRIGHT"), SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  EXPECT_EQ(value("SDL_HAT_LEFTDOWN"), SDL_HAT_LEFTDOWN);
  EXPECT_EQ(value("SDL_FLIP_VERTICAL"), SDL_FLIP_VERTICAL);
  EXPECT_EQ(value("SDL_BLENDMODE_MOD"), SDL_BLENDMODE_MOD);
  EXPECT_EQ(value("SDL_ALPHA_OPAQUE"), SDL_ALPHA_OPAQUE);
  EXPECT_EQ(value("SDL_WINDOW_FULLSCREEN"), SDL_WINDOW_FULLSCREEN);
  // The literal pins the number that scripts see, and the next line ties it to SDL's macro. 4097
  // is 4096 + 1, so it contains the bit of SDL_WINDOW_FULLSCREEN.
  EXPECT_EQ(value("SDL_WINDOW_FULLSCREEN_DESKTOP"), 4097.0);
  EXPECT_EQ(value("SDL_WINDOW_FULLSCREEN_DESKTOP"), SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Help texts carry no command name of their own, so the pairing rests on the index alone: help[i]
// must describe commands[i].
TEST_F(Tables, FortyNineHelpStringsPairedWithTheCommands) {
  const HelpStringEntry* help = plugin.ep().GetHelpStrings();
  const CommandEntry* commands = plugin.ep().GetCommands();
  ASSERT_NE(help, nullptr);
  for (size_t i = 0; i < 49; ++i) {
    ASSERT_NE(help[i].text, nullptr) << "row " << i;
    EXPECT_STREQ(help[i].text, kExpectedCommands[i].help) << "row " << i;
    EXPECT_EQ(help[i].reserved, 0u);
    // The usage line names the command it is paired with.
    std::string call = std::string("sdl.") + commands[i].name + "(";
    // Searched for anywhere in the text, because many usage lines begin with their results, as in
    // "dx,dy=sdl.GetBall(port,ball)". The opening bracket in the searched text makes the whole
    // name match and not just the beginning of a longer one.
    EXPECT_NE(std::string(help[i].text).find(call), std::string::npos) << help[i].text;
  }
}

// The single hyphen in that one row is part of the expected text, so making it uniform with the
// others would fail this test and the exact comparison above.
TEST_F(Tables, OnlyGetNumButtonsHasASingleHyphen) {
  const HelpStringEntry* help = plugin.ep().GetHelpStrings();
  for (size_t i = 0; i < 49; ++i) {
    std::string text = help[i].text;
    // The bracket and the spaces are part of both patterns, which keeps them apart: ") -- " does
    // not contain ") - ", since a second hyphen stands where the space would be.
    bool single = text.find(") - ") != std::string::npos;
    bool dashes = text.find(") -- ") != std::string::npos;
    // Row 6, counted from 0, is GetNumButtons.
    if (i == 6) {
      EXPECT_TRUE(single && !dashes) << text;
    } else {
      EXPECT_TRUE(dashes && !single) << text;
    }
  }
}

// The hooks are called out of balance on purpose: three times in, twice out and once in again.
// Each InitLibrary must still return 0, so neither hook may count calls or refuse a repeated one.
TEST_F(Tables, BaseTableAndLibraryHooksKeepNoState) {
  EXPECT_STREQ(plugin.ep().GetBaseTable(), "sdl");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plugin.ep().InitLibrary(nullptr), 0);
  plugin.ep().FreeLibrary(nullptr);
  plugin.ep().FreeLibrary(nullptr);
  EXPECT_EQ(plugin.ep().InitLibrary(nullptr), 0);
  // Two calls must return the same address, so a host may keep the pointer. The line after it
  // reads the table once more, after FreeLibrary has run.
  EXPECT_EQ(plugin.ep().GetCommands(), plugin.ep().GetCommands());
  EXPECT_STREQ(plugin.ep().GetCommands()[0].name, "EnableOffscreenRender");
}

// Runs the host as a program and checks its output. Exactly 49 lines are allowed, so a heading or
// a summary added to the output would fail, and the size is asserted before lines is indexed.
TEST(HostProgram, HelpSdlPrintsTheFortyNineLinesInTableOrder) {
  test::ProgramResult result = test::RunHost("--help-sdl");
  ASSERT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines = test::SplitLines(result.output);
  ASSERT_EQ(lines.size(), 49u) << result.output;
  for (size_t i = 0; i < 49; ++i) EXPECT_EQ(lines[i], kExpectedCommands[i].help);
}

TEST(HostProgram, InfoShowsTheLibraryEntryPointsProvided) {
  test::ProgramResult result = test::RunHost("--info");
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* name : {"GetBaseTable", "GetCommands", "GetConstants", "GetHelpStrings",
                           "InitLibrary", "FreeLibrary"}) {
    bool provided = false;
    // rfind with position 0 can match only at the start of the line, so this finds lines that
    // begin with the entry point's name.
    for (const std::string& line : test::SplitLines(result.output))
      if (line.rfind(name, 0) == 0 && line.find("provided") != std::string::npos) provided = true;
    EXPECT_TRUE(provided) << name;
  }
}

// The library as a script sees it, registered from the plug-in loaded by the real loader.
class ScriptTable : public LibraryTest {
 protected:
  ScriptTable() : LibraryTest(test::Linkage::kLoaded) {}
};

TEST_F(ScriptTable, HoldsEveryCommandAsAFunctionAndEveryConstantAsANumber) {
  // Eval joins the script's results with commas, so the two counts arrive as one string. Together
  // with the loops below, the counts show that the table holds no function or number beyond the
  // expected ones.
  EXPECT_EQ(
      Eval(
          "local f, n = 0, 0 "
          "for k, v in pairs(sdl) do "
          "  if type(v) == 'function' then f = f + 1 elseif type(v) == 'number' then n = n + 1 end "
          "end return f, n"),
      "49,41");
  for (const CommandRow& row : kExpectedCommands)
    EXPECT_EQ(Eval(std::string("return type(sdl.") + row.name + ")"), "function") << row.name;
  // std::to_string writes 4097 as "4097.000000". Comparing inside the script makes this a
  // comparison of numbers, so the way either side is printed does not matter.
  for (const ConstantRow& row : kExpectedConstants)
    EXPECT_EQ(Eval(std::string("return sdl.") + row.name + " == " + std::to_string(row.value)),
              "true")
        << row.name;
  // Here the printed form does count: the value must come out without a decimal part.
  EXPECT_EQ(Eval("return sdl.SDL_WINDOW_FULLSCREEN_DESKTOP"), "4097");
}

}  // namespace
