// Input commands with SDL's virtual joysticks and game controllers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/memory.h"
#include "host/sdl_library.h"
#include "library/script_args.h"
#include "tests/library/library_fixture.h"

namespace {

namespace fs = std::filesystem;
using test::LibraryTest;

// Totals that SDL_GameControllerNumMappings must give before and after the mapping file is loaded,
// a net gain of 111. They are exact, so a change of SDL or of the test copy of
// gamecontrollerdb.txt can require new values here.
constexpr int kMappingsBuiltIn = 307;
constexpr int kMappingsWithFile = 418;

// Runs each test in a fresh working directory, where the plug-in looks for its mapping file.
class WorkingDirectory {
 public:
  WorkingDirectory() {
    old_ = fs::current_path();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer with its own
    // terminator, not the string itself.
    std::string pattern = (fs::temp_directory_path() / "tarnwick-input-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = name.data();
    fs::current_path(dir_);
  }
  ~WorkingDirectory() {
    // The old directory comes back before the removal, so the process never stands in a deleted
    // directory and the next test can read current_path.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Copies the community mapping file here and appends `extra` lines.
  void CopyMappingFile(const std::vector<std::string>& extra = {}) {
    fs::copy_file(fs::path(TARNWICK_TEST_DATA) / "gamecontrollerdb.txt",
                  dir_ / "gamecontrollerdb.txt");
    // Append mode keeps the copied mappings, and the extra lines follow them.
    std::ofstream out(dir_ / "gamecontrollerdb.txt", std::ios::app);
    for (const std::string& line : extra) out << line << "\n";
  }

 private:
  fs::path old_;
  fs::path dir_;
};

// Virtual devices: a game controller SDL maps by itself, and a flight stick it does not map.
int AttachController(const char* name, int axes = 6, int buttons = 15) {
  SDL_VirtualJoystickDesc desc = {};
  // SDL checks this field and refuses a descriptor with another version.
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.nhats = 1;
  desc.name = name;
  // The result is a device index, which the tests pass on as the script's port number. A failed
  // attach is reported here, and the negative index is still returned.
  int index = SDL_JoystickAttachVirtualEx(&desc);
  EXPECT_GE(index, 0) << SDL_GetError();
  return index;
}

int AttachStick(const char* name, int axes = 8, int buttons = 20, int hats = 2) {
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.nhats = static_cast<Uint16>(hats);
  // Both ids become part of the device's GUID, the key by which a mapping line finds this stick.
  desc.vendor_id = 0x7a11;
  desc.product_id = 0x0001;
  desc.name = name;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  EXPECT_GE(index, 0) << SDL_GetError();
  return index;
}

std::string GuidOf(int index) {
  // A GUID prints as 32 hex digits plus a terminator, so 64 bytes are ample.
  char text[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
  return text;
}

class Input : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Windows may be open and none has focus here; SDL would drop joystick input otherwise.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The machine may have devices of its own, so expected counts are relative: after one attach
    // the script should see base + 1, with ports 0 to base.
    base = SDL_NumJoysticks();
  }
  void TearDown() override {
    // The test's handles are given up before the base class tears down the script library and the
    // plug-in.
    for (SDL_Joystick* j : feeds_) SDL_JoystickClose(j);
    feeds_.clear();
    LibraryTest::TearDown();
  }
  // The test's own handle on a device, to set the virtual device's state.
  SDL_Joystick* Feed(int index) {
    // SDL counts opens per device and hands out the same joystick again, so state set through this
    // handle is what the library's own handle reads. Each open needs one close, which TearDown
    // does from feeds_.
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    feeds_.push_back(j);
    return j;
  }
  // Builds the script call and returns its results as text. `more` brings its own comma:
  // "GetAxis", 2 and ", 5" become "return sdl.GetAxis(2, 5)".
  std::string Call(const std::string& command, int port, const std::string& more = "") {
    return Eval("return sdl." + command + "(" + std::to_string(port) + more + ")");
  }
  // Gives the code of the raised error, or -1 when the command succeeds, so a missing error cannot
  // pass for an expected code.
  int CallError(const std::string& command, int port, const std::string& more = "") {
    return ErrorCode("sdl." + command + "(" + std::to_string(port) + more + ")");
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the plug-in starts and
  // stops inside the temporary directory.
  WorkingDirectory dir;
  int base = 0;

 private:
  std::vector<SDL_Joystick*> feeds_;
};

TEST_F(Input, CountIsTakenOnceAtTheFirstInputCommand) {
  int first = AttachController("Pad One");
  EXPECT_EQ(joystickCount, 0);
  EXPECT_EQ(Eval("sdl.StartTextInput() sdl.StopTextInput() sdl.SetTextInputRect(1, 2, 3, 4)"), "");
  EXPECT_EQ(controllersOpened, 0u) << "text input is no input-device command";

  EXPECT_EQ(Eval("return sdl.GetJoysticks()"), std::to_string(base + 1));
  EXPECT_EQ(controllersOpened, 1u);
  // The late device raises SDL's count to base + 2 while the script's stays at base + 1. Ports at
  // or above the stored count are refused even though SDL knows them.
  int second = AttachController("Pad Two");
  ASSERT_EQ(SDL_NumJoysticks(), base + 2);
  EXPECT_EQ(Eval("return sdl.GetJoysticks()"), std::to_string(base + 1));
  EXPECT_EQ(Call("IsGameController", first), "1");
  // SDL could open the later device, but its port is not below the first count.
  EXPECT_EQ(CallError("IsGameController", second), 1405);
  EXPECT_EQ(CallError("GetNumButtons", second), 1405);
}

TEST_F(Input, PortsOutsideTheCountGive1405AndLeaveNoSlot) {
  // One attached pad makes the count base + 1, so -1 and base + 1 are the nearest invalid ports on
  // either side.
  AttachController("Pad");
  for (const char* command : {"IsGameController", "ForceJoystickMode", "GetNumButtons",
                              "GetNumAxes", "GetNumBalls", "GetNumHats"}) {
    EXPECT_EQ(CallError(command, -1), 1405) << command;
    EXPECT_EQ(CallError(command, base + 1), 1405) << command;
  }
  // These commands take a second number. Without it they would fail on the missing argument before
  // the port is judged.
  for (const char* command : {"GetHat", "GetBall", "GetAxis", "GetButton"}) {
    EXPECT_EQ(CallError(command, -1, ", 0"), 1405) << command;
    EXPECT_EQ(CallError(command, base + 1, ", 0"), 1405) << command;
  }
  // An empty list shows that a refused port is turned away before a slot is linked.
  EXPECT_EQ(controllerList, nullptr);
}

TEST_F(Input, FailedSlotAllocationGives1405AndTheNextCallOpensThePort) {
  int port = AttachController("Pad");
  // Taking the count first gets the one-time setup out of the way, so the allocation that fails
  // below is the slot's.
  EXPECT_EQ(Eval("return sdl.GetJoysticks()"), std::to_string(base + 1));
  host::FailAllocationAt(1);
  EXPECT_EQ(CallError("IsGameController", port), 1405);
  EXPECT_EQ(controllerList, nullptr);
  EXPECT_EQ(SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(port)), nullptr)
      << "nothing is opened without a slot to keep it";
  // The failure is not remembered: the same port is tried afresh and now gets its slot.
  EXPECT_EQ(Call("IsGameController", port), "1");
  ASSERT_NE(controllerList, nullptr);
  EXPECT_EQ(controllerList->port, port);
}

TEST_F(Input, SlotsAreAppendedInFirstUseOrderAndReused) {
  int a = AttachController("Pad A");
  int b = AttachStick("Stick B");
  // The stick is used first although it was attached second, so list order must follow use and not
  // port number.
  EXPECT_EQ(Call("IsGameController", b), "0");
  EXPECT_EQ(Call("IsGameController", a), "1");
  // A second command on the stick must find its slot again. A new one would show up as a third
  // entry below.
  EXPECT_EQ(Call("GetNumAxes", b), "8");
  ASSERT_NE(controllerList, nullptr);
  EXPECT_EQ(controllerList->port, b);
  ASSERT_NE(controllerList->next, nullptr);
  EXPECT_EQ(controllerList->next->port, a);
  EXPECT_EQ(controllerList->next->next, nullptr);
  // A slot holds one kind of handle: the plain stick fills only `joystick`, the pad only
  // `controller`.
  EXPECT_NE(controllerList->joystick, nullptr);
  EXPECT_EQ(controllerList->controller, nullptr);
  EXPECT_NE(controllerList->next->controller, nullptr);
  EXPECT_EQ(controllerList->next->joystick, nullptr);
}

TEST_F(Input, GameControllerModeRefusesJoystickReadsUntilForced) {
  int port = AttachController("Pad", 8, 15);
  EXPECT_EQ(Call("IsGameController", port), "1");
  for (const char* command : {"GetNumButtons", "GetNumAxes", "GetNumBalls", "GetNumHats"})
    EXPECT_EQ(CallError(command, port), 1055) << command;
  EXPECT_EQ(CallError("GetHat", port, ", 0"), 1055);
  EXPECT_EQ(CallError("GetBall", port, ", 0"), 1055);

  // Forcing switches the open slot to raw reads, so the same port now reports the 8 axes and 15
  // buttons it was attached with.
  EXPECT_EQ(Call("ForceJoystickMode", port), "");
  EXPECT_EQ(Call("IsGameController", port), "0");
  EXPECT_EQ(Call("GetNumButtons", port), "15");
  EXPECT_EQ(Call("GetNumAxes", port), "8");
  EXPECT_EQ(Call("GetNumHats", port), "1");
  EXPECT_EQ(Call("GetNumBalls", port), "0");
  // The first call moved the handle from `controller` to `savedController`, so the slot no longer
  // counts as a game controller and cannot be forced again.
  EXPECT_EQ(CallError("ForceJoystickMode", port), 1055) << "the second call";
  ASSERT_NE(controllerList, nullptr);
  EXPECT_EQ(controllerList->controller, nullptr);
  EXPECT_NE(controllerList->savedController, nullptr);
  // The joystick is borrowed from the saved controller, not opened separately. The controller must
  // therefore stay open as long as the slot reads through it.
  EXPECT_EQ(controllerList->joystick,
            SDL_GameControllerGetJoystick(controllerList->savedController));
}

TEST_F(Input, PlainJoystickCannotBeForced) {
  int port = AttachStick("Stick");
  EXPECT_EQ(Call("IsGameController", port), "0");
  EXPECT_EQ(CallError("ForceJoystickMode", port), 1055);
  // The refused command leaves the slot usable, with all 20 buttons still reported.
  EXPECT_EQ(Call("GetNumButtons", port), "20");
}

TEST_F(Input, ForcingFailsWith1385WhenSdlGivesNoJoystickAndTheSlotKeepsItsController) {
  // A slot whose controller handle SDL does not recognise, so SDL gives no joystick for it.
  std::vector<unsigned char> notAController(4096, 0);
  int port = AttachController("Pad");
  // The count must exist before the slot is planted, or the port would not be known as valid.
  EXPECT_EQ(Eval("return sdl.GetJoysticks()"), std::to_string(base + 1));
  ControllerSlot slot = {};
  slot.controller = reinterpret_cast<SDL_GameController*>(notAController.data());
  slot.port = port;
  // Linked as the list head, the slot is found by its port, so the command works on this handle
  // and opens nothing itself.
  controllerList = &slot;
  EXPECT_EQ(CallError("ForceJoystickMode", port), 1385);
  EXPECT_EQ(slot.controller, reinterpret_cast<SDL_GameController*>(notAController.data()));
  EXPECT_EQ(slot.savedController, nullptr);
  EXPECT_EQ(slot.joystick, nullptr);
  // The slot lives on this function's stack and its controller is no real handle, so it must leave
  // the list before teardown closes what the list holds.
  controllerList = nullptr;
}

TEST_F(Input, ControllerAxesAndButtonsStopAtTheLibrarysLimits) {
  // The device has 8 axes and 21 buttons, more than controller mode accepts. The refusals of axis
  // 6 and button 15 thus come from the library's limits, not from the device.
  int port = AttachController("Pad", 8, 21);
  SDL_Joystick* feed = Feed(port);
  SDL_JoystickSetVirtualAxis(feed, 5, 32767);
  SDL_JoystickSetVirtualButton(feed, 14, 1);
  EXPECT_EQ(Call("IsGameController", port), "1");
  EXPECT_EQ(Call("GetAxis", port, ", 5"), "32767") << "axis 5 is the right trigger";
  EXPECT_EQ(Call("GetButton", port, ", 14"), "1") << "button 14 is d-pad right";
  EXPECT_EQ(CallError("GetAxis", port, ", 6"), 1055);
  EXPECT_EQ(CallError("GetButton", port, ", 15"), 1055);
  EXPECT_EQ(Eval("return sdl.GetAxis(" + std::to_string(port) + ", sdl.SDL_AXIS_LEFTX)"), "0");
}

TEST_F(Input, JoystickModeHandsAnyNumberToSdl) {
  int port = AttachStick("Stick", 8, 20, 2);
  SDL_Joystick* feed = Feed(port);
  SDL_JoystickSetVirtualAxis(feed, 6, -12345);
  SDL_JoystickSetVirtualButton(feed, 17, 1);
  // This call opens the port. The first read would otherwise do so and return without an update,
  // missing the state set above.
  EXPECT_EQ(Call("GetNumAxes", port), "8");
  EXPECT_EQ(Call("GetAxis", port, ", 6"), "-12345");
  EXPECT_EQ(Call("GetButton", port, ", 17"), "1");
  // 6.9 becomes 6, the axis set to -12345. The device's axes run from 0 to 7, so the 8 below is
  // the first one past the end.
  EXPECT_EQ(Call("GetAxis", port, ", 6.9"), "-12345") << "numbers are truncated";
  EXPECT_EQ(Call("GetAxis", port, ", 8"), "0") << "beyond the device SDL yields 0";
  EXPECT_EQ(Call("GetButton", port, ", 99"), "0");
  EXPECT_EQ(Call("GetHat", port, ", 5"), "0");
}

TEST_F(Input, ForcedControllerReadsItsOwnJoystick) {
  int port = AttachController("Pad", 8, 15);
  SDL_Joystick* feed = Feed(port);
  // Axis 7 is above the last axis allowed in controller mode, so reading 2000 proves that the raw
  // joystick answers.
  SDL_JoystickSetVirtualAxis(feed, 7, 2000);
  EXPECT_EQ(Call("ForceJoystickMode", port), "");
  EXPECT_EQ(Call("GetAxis", port, ", 7"), "2000");
}

TEST_F(Input, NegativeNumbersInJoystickModeNeverReachSdl) {
  int port = AttachStick("Stick");
  SDL_Joystick* feed = Feed(port);
  // Entry 0 of each kind gets a nonzero state, so a negative number wrongly treated as 0 would
  // show up as 1000 or 1 instead of "0".
  SDL_JoystickSetVirtualAxis(feed, 0, 1000);
  SDL_JoystickSetVirtualButton(feed, 0, 1);
  SDL_JoystickSetVirtualHat(feed, 0, SDL_HAT_UP);
  EXPECT_EQ(Call("GetNumAxes", port), "8");
  EXPECT_EQ(Call("GetAxis", port, ", 0"), "1000");
  EXPECT_EQ(Call("GetAxis", port, ", -1"), "0");
  EXPECT_EQ(Call("GetButton", port, ", -1"), "0");
  EXPECT_EQ(Call("GetHat", port, ", -1"), "0");
  // A ball read has a failure result, so it raises an error where the other reads answer 0.
  EXPECT_EQ(CallError("GetBall", port, ", -1"), 1385);
  EXPECT_EQ(Call("GetAxis", port, ", -2147483648"), "0");
}

TEST_F(Input, FirstReadOpensWithoutUpdateAndLaterReadsUpdate) {
  // SDL's update refreshes every open device, so each device is read fresh before the other.
  int pad = AttachController("Pad");
  int stick = AttachStick("Stick");
  SDL_Joystick* padFeed = Feed(pad);
  SDL_Joystick* stickFeed = Feed(stick);
  // The button is pressed before the port's first use. The first call opens the device and reports
  // 0; the second updates SDL and sees the press.
  SDL_JoystickSetVirtualButton(padFeed, SDL_CONTROLLER_BUTTON_A, 1);
  EXPECT_EQ(Call("GetButton", pad, ", 0"), "0") << "opened now, not yet updated";
  EXPECT_EQ(Call("GetButton", pad, ", 0"), "1");

  // Set only now, because the pad's second read updated all open devices and would already have
  // delivered this press.
  SDL_JoystickSetVirtualButton(stickFeed, 3, 1);
  EXPECT_EQ(Call("GetButton", stick, ", 3"), "0");
  EXPECT_EQ(Call("GetButton", stick, ", 3"), "1");

  SDL_JoystickSetVirtualButton(padFeed, SDL_CONTROLLER_BUTTON_A, 0);
  // This command finds the open slot without updating SDL, so the release must be picked up by the
  // GetButton that follows.
  EXPECT_EQ(Call("IsGameController", pad), "1") << "no refresh";
  EXPECT_EQ(Call("GetButton", pad, ", 0"), "0");
}

struct HatCase {
  Uint8 value;
  // Held as text because Call returns the script's results as a string.
  const char* reported;
};

class Hats : public Input, public ::testing::WithParamInterface<HatCase> {};

TEST_P(Hats, CombinedDirectionsAreSums) {
  int port = AttachStick("Stick");
  SDL_Joystick* feed = Feed(port);
  // Uses the second of the stick's two hats, so a command that ignored its hat number would read
  // the centred hat 0 and fail.
  SDL_JoystickSetVirtualHat(feed, 1, GetParam().value);
  EXPECT_EQ(Call("GetNumHats", port), "2");
  EXPECT_EQ(Call("GetHat", port, ", 1"), GetParam().reported);
}

// SDL's hat bits are up 1, right 2, down 4 and left 8, so right-up is 2 + 1 = 3 and left-down is 8
// + 4 = 12.
INSTANTIATE_TEST_SUITE_P(Directions, Hats,
                         ::testing::Values(HatCase{SDL_HAT_CENTERED, "0"}, HatCase{SDL_HAT_UP, "1"},
                                           HatCase{SDL_HAT_RIGHTUP, "3"},
                                           HatCase{SDL_HAT_RIGHTDOWN, "6"},
                                           HatCase{SDL_HAT_LEFTUP, "9"},
                                           HatCase{SDL_HAT_LEFTDOWN, "12"}));

TEST_F(Input, TrackballReadFailureGives1385) {
  int port = AttachStick("Stick");
  EXPECT_EQ(Call("GetNumBalls", port), "0");
  EXPECT_EQ(CallError("GetBall", port, ", 0"), 1385);
}

TEST_F(Input, MissingPortIsAnArgumentErrorBeforeAnythingOpens) {
  AttachController("Pad");
  // ErrorCode gives 0 for an error that carries no numeric code, which sets an argument error
  // apart from the library's own codes and from -1 for no error.
  EXPECT_EQ(ErrorCode("sdl.GetNumButtons()"), 0);
  EXPECT_EQ(ErrorCode("sdl.GetAxis(0)"), 0);
  EXPECT_EQ(controllersOpened, 0u);
}

TEST_F(Input, TextInputSwitchesOnAndOff) {
  EXPECT_EQ(Eval("sdl.StartTextInput()"), "");
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_EQ(Eval("sdl.SetTextInputRect(10.7, -2.5, 100, 20)"), "");
  EXPECT_EQ(Eval("sdl.StopTextInput()"), "");
  EXPECT_FALSE(SDL_IsTextInputActive());
  EXPECT_EQ(ErrorCode("sdl.SetTextInputRect(1, 2, 3)"), 0);
}

// The mapping file in the working directory is loaded by the first input command.
TEST_F(Input, FirstInputCommandLoadsTheMappingFile) {
  // Copying after SetUp is early enough because the file is not read until an input command runs;
  // the text input command below leaves the total unchanged.
  dir.CopyMappingFile();
  EXPECT_EQ(SDL_GameControllerNumMappings(), kMappingsBuiltIn);
  EXPECT_EQ(Eval("sdl.StartTextInput()"), "");
  EXPECT_EQ(SDL_GameControllerNumMappings(), kMappingsBuiltIn);
  EXPECT_EQ(Eval("return sdl.GetJoysticks()"), std::to_string(base));
  EXPECT_EQ(SDL_GameControllerNumMappings(), kMappingsWithFile);
  EXPECT_EQ(Eval("return sdl.GetJoysticks()"), std::to_string(base));
  EXPECT_EQ(SDL_GameControllerNumMappings(), kMappingsWithFile) << "loaded once";
}

TEST_F(Input, MissingMappingFileIsNoErrorAndBuiltInMappingsStillOpen) {
  int port = AttachController("Pad");
  EXPECT_EQ(Call("IsGameController", port), "1");
  EXPECT_LT(SDL_GameControllerNumMappings(), kMappingsWithFile) << "no mapping file was read";
}

class MappingLine : public Input, public ::testing::WithParamInterface<bool> {};

TEST_P(MappingLine, NamesAVirtualStickThatThenOpensAsAGameController) {
  // The stick must be attached before the file is written, since its GUID is read from the live
  // device and starts the mapping line.
  int port = AttachStick("Tarnwick Flight Stick");
  std::vector<std::string> extra;
  if (GetParam())
    extra.push_back(GuidOf(port) +
                    ",Tarnwick Flight Stick,a:b0,b:b1,x:b2,y:b3,start:b6,leftx:a0,lefty:a1,"
                    "righttrigger:a2,platform:Linux,");
  dir.CopyMappingFile(extra);
  EXPECT_EQ(Call("IsGameController", port), GetParam() ? "1" : "0");
  // The extra line adds one mapping, so the total is 419 with it and 418 without.
  EXPECT_EQ(SDL_GameControllerNumMappings(), kMappingsWithFile + (GetParam() ? 1 : 0));
  if (GetParam()) {
    SDL_Joystick* feed = Feed(port);
    // Raw button 6 is pressed and read back as the start button, which works only if the mapping
    // is applied.
    SDL_JoystickSetVirtualButton(feed, 6, 1);
    EXPECT_EQ(Eval("return sdl.GetButton(" + std::to_string(port) + ", sdl.SDL_BUTTON_START)"),
              "1");
    EXPECT_EQ(CallError("GetNumButtons", port), 1055);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, MappingLine, ::testing::Bool());

// Plug-in close tears the list down; SDL is started by the test so that it outlives the close.
class ControllerTeardown : public test::PluginTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    ASSERT_EQ(plugin.Init(), 1);
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_TRUE(host::RegisterScriptLibrary(L, plugin.ep()));
  }
  void TearDown() override {
    // The script state goes before the base teardown, and SDL_Quit comes last because it shuts SDL
    // down whatever its open count.
    lua_close(L);
    test::PluginTest::TearDown();
    SDL_Quit();
  }
  void Run(const std::string& code) {
    ASSERT_EQ(luaL_dostring(L, code.c_str()), LUA_OK) << lua_tostring(L, -1);
  }
  WorkingDirectory dir;
  lua_State* L = nullptr;
};

TEST_F(ControllerTeardown, ClosesEachSlotOnceAndAForcedSlotOnlyThroughItsController) {
  int base = SDL_NumJoysticks();
  int pad = AttachController("Pad");
  int forced = AttachController("Forced Pad");
  int stick = AttachStick("Stick");
  // Instance ids stay with a device for its lifetime, so they can still be looked up after the
  // close.
  SDL_JoystickID padId = SDL_JoystickGetDeviceInstanceID(pad);
  SDL_JoystickID forcedId = SDL_JoystickGetDeviceInstanceID(forced);
  SDL_JoystickID stickId = SDL_JoystickGetDeviceInstanceID(stick);
  Run("assert(sdl.GetJoysticks() == " + std::to_string(base + 3) + ")");
  Run("assert(sdl.IsGameController(" + std::to_string(pad) + ") == 1)");
  Run("sdl.ForceJoystickMode(" + std::to_string(forced) + ")");
  Run("assert(sdl.IsGameController(" + std::to_string(stick) + ") == 0)");
  // Shows that the controller is open now, so the null result after the close means something.
  ASSERT_NE(SDL_GameControllerFromInstanceID(forcedId), nullptr);

  // The test's own reference on the forced slot's joystick: closing that joystick separately
  // as well would take it away.
  SDL_Joystick* extra = SDL_JoystickOpen(forced);
  ASSERT_NE(extra, nullptr);

  plugin.Close();
  EXPECT_EQ(controllerList, nullptr);
  EXPECT_EQ(SDL_GameControllerFromInstanceID(padId), nullptr);
  EXPECT_EQ(SDL_JoystickFromInstanceID(padId), nullptr);
  EXPECT_EQ(SDL_GameControllerFromInstanceID(forcedId), nullptr);
  // The controller and `extra` each hold a reference on this joystick. Closing the controller
  // drops one and leaves `extra` valid; a second close would have freed it.
  EXPECT_EQ(SDL_JoystickFromInstanceID(forcedId), extra) << "the joystick was closed twice";
  EXPECT_EQ(SDL_JoystickFromInstanceID(stickId), nullptr);
  SDL_JoystickClose(extra);
  // With the last reference gone SDL no longer finds the joystick, so the plug-in left none
  // behind.
  EXPECT_EQ(SDL_JoystickFromInstanceID(forcedId), nullptr);
}

}  // namespace
