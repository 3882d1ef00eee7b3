// The stand-in host's script services over Lua and the way it calls the library's commands.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>

#include "host/bitmaps.h"
#include "host/runtime.h"
#include "host/script.h"
#include "library/script_args.h"
#include "plugin/plugin_info.h"
#include "tests/library/library_fixture.h"

namespace {

using test::LibraryTest;

// Checks the script services that the tests' host offers to the library, first on a bare Lua state
// and then through real `sdl` commands. The first group pushes values by hand and calls the
// services on stack positions, so each step depends on how many values the earlier ones left.
// Displays and bitmaps travel as handles: registering an object yields one, a script object
// carries it, and a lookup turns it back into the pointer until the object is unregistered.
// LibraryCalls then follows error codes from a command to the error the script sees.
class ScriptServices : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  void TearDown() override { lua_close(L); }
  lua_State* L = nullptr;
};

TEST_F(ScriptServices, TypesFollowTheHostsNumbering) {
  lua_pushnil(L);
  lua_newtable(L);
  lua_pushnumber(L, 1.5);
  lua_pushstring(L, "7");
  lua_pushboolean(L, 1);
  EXPECT_EQ(host::GetArgCount(L), 5);
  // The host numbers nil 0, a table 5 and a number 3; a position past the top also gives 0, where
  // Lua itself would report "none".
  EXPECT_EQ(host::GetType(L, 1), 0);
  EXPECT_EQ(host::GetType(L, 2), 5);
  EXPECT_EQ(host::GetType(L, 3), LUA_TNUMBER);
  EXPECT_EQ(host::GetType(L, 6), 0) << "a missing value counts as nothing";
  EXPECT_EQ(host::GetType(L, -4), 5);
  EXPECT_NE(host::IsNumber(L, 3), 0);
  EXPECT_NE(host::IsNumber(L, 4), 0) << "numeric text is a number to the script language";
  EXPECT_EQ(host::IsNumber(L, 5), 0);
  EXPECT_EQ(host::ToNumber(L, 4), 7.0);
  // A negative top counts from the end: with five values, -3 keeps the first three.
  host::SetStackTop(L, -3);
  EXPECT_EQ(host::GetArgCount(L), 3);
}

TEST_F(ScriptServices, GetTableReplacesTheKeyWithTheValue) {
  luaL_dostring(L, "return {x = 3.75, y = 'z'}");
  // The table is copied first, so the key lies on top of the copy and -2 names that copy.
  host::PushValue(L, 1);
  host::PushString(L, "x");
  host::GetTable(L, -2);
  EXPECT_EQ(host::ToNumber(L, -1), 3.75);
  // The value took the key's place: table, copy and value make three.
  EXPECT_EQ(host::GetArgCount(L), 3);
  // Drops the value and leaves the copy on top, ready for the next key.
  host::SetStackTop(L, -2);
  host::PushString(L, "w");
  host::GetTable(L, -2);
  EXPECT_EQ(host::GetType(L, -1), 0);
}

TEST_F(ScriptServices, WholeNumbersArePushedAsIntegers) {
  host::PushNumber(L, 4097.0);
  // This value does not fit a signed 32-bit integer, so a narrower conversion on the way would
  // change it.
  host::PushNumber(L, 4294967295.0);
  host::PushNumber(L, -1.0);
  host::PushNumber(L, 0.1f);
  EXPECT_TRUE(lua_isinteger(L, 1));
  EXPECT_EQ(lua_tointeger(L, 2), 4294967295LL);
  EXPECT_EQ(lua_tointeger(L, 3), -1);
  EXPECT_FALSE(lua_isinteger(L, 4));
  EXPECT_EQ(lua_tonumber(L, 4), static_cast<double>(0.1f));
}

// Only the address of `brushStandIn` is used, as the pointer that the lookup must hand back. Each
// handle is tried in both lookups, because a display's handle must not find a bitmap or the other
// way round.
TEST_F(ScriptServices, ObjectsCarryTheirHandleAndNothingElseResolves) {
  DisplayRecord display{};
  int brushStandIn = 0;
  HostHandle displayHandle = host::RegisterDisplay(&display);
  HostHandle brushHandle = host::RegisterVideoBitmap(&brushStandIn);
  host::PushDisplayObject(L, displayHandle);
  host::PushBrushObject(L, brushHandle);
  lua_pushnumber(L, 42);
  luaL_dostring(L, "return io.stdout");
  lua_newtable(L);

  HostHandle handle;
  host::GetHandleArg(L, 1, &handle);
  EXPECT_EQ(std::memcmp(handle.bytes, displayHandle.bytes, 8), 0);
  EXPECT_EQ(host::FindDisplay(&handle, 0), &display);
  EXPECT_EQ(host::FindVideoBitmap(&handle, 0), nullptr);
  host::GetHandleArg(L, 2, &handle);
  EXPECT_EQ(host::FindVideoBitmap(&handle, 0), &brushStandIn);
  EXPECT_EQ(host::FindDisplay(&handle, 0), nullptr);
  // A number, a userdata of Lua's own, a plain table and a position past the top.
  for (int index : {3, 4, 5, 6}) {
    // Filled with non-zero bytes first, so the zeros checked below must have been written by
    // GetHandleArg.
    std::memset(handle.bytes, 0xAB, sizeof handle.bytes);
    host::GetHandleArg(L, index, &handle);
    for (unsigned char byte : handle.bytes) EXPECT_EQ(byte, 0) << "argument " << index;
    EXPECT_EQ(host::FindDisplay(&handle, 0), nullptr);
  }
  // Both objects are locals, so they are unregistered before their addresses become invalid.
  host::UnregisterVideoBitmap(&brushStandIn);
  host::UnregisterDisplay(&display);
}

TEST_F(ScriptServices, FindDisplayKnowsOnlyRegisteredDisplays) {
  DisplayRecord a{}, b{};
  HostHandle ha = host::RegisterDisplay(&a), none = {};
  HostHandle forged = ha;
  // One changed bit is enough to make the handle unknown.
  forged.bytes[4] ^= 0x40;
  EXPECT_EQ(host::FindDisplay(&ha, 0), &a);
  EXPECT_EQ(host::FindDisplay(&forged, 0), nullptr);
  EXPECT_EQ(host::FindDisplay(&none, 0), nullptr);
  host::UnregisterDisplay(&a);
  EXPECT_EQ(host::FindDisplay(&ha, 0), nullptr);
  // `b` is registered only after `a` is gone, when a reused handle value would show up.
  HostHandle hb = host::RegisterDisplay(&b);
  EXPECT_EQ(host::FindDisplay(&ha, 0), nullptr) << "an old handle never names a new display";
  EXPECT_EQ(host::FindDisplay(&hb, 0), &b);
  host::UnregisterDisplay(&b);
}

// The argument has to be set before RaiseError, which leaves the function through a Lua error.
int RaiseMissingField(lua_State* L) {
  host::SetErrorArgument("h");
  host::RaiseError(L, kErrMissingField);
  return 0;
}

TEST_F(ScriptServices, RaiseErrorCarriesTheCodeTheArgumentAndWhere) {
  lua_register(L, "raise", &RaiseMissingField);
  ASSERT_EQ(luaL_loadbuffer(L, "\n\nraise()", 9, "=probe"), LUA_OK);
  ASSERT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
  ASSERT_TRUE(lua_istable(L, -1));
  lua_getfield(L, -1, "code");
  EXPECT_EQ(lua_tointeger(L, -1), 1159);
  // The code still lies on top, so the error table is now at -2.
  lua_getfield(L, -2, "argument");
  EXPECT_STREQ(lua_tostring(L, -1), "h");
  lua_pop(L, 2);
  // luaL_tolstring uses the error object's own text conversion, which joins place, host text and
  // argument.
  EXPECT_EQ(std::string(luaL_tolstring(L, -1, nullptr)),
            "probe:3: " + host::ErrorText(1159) + " (h)");
  EXPECT_EQ(host::ErrorArgument(), "") << "the argument belongs to that one error";
}

TEST_F(ScriptServices, MissingNumberIsAnArgumentErrorOfTheScriptLanguage) {
  lua_register(L, "needs", [](lua_State* L) {
    host::GetNumberArg(L, 1);
    return 0;
  });
  EXPECT_NE(luaL_dostring(L, "needs()"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("bad argument #1"), std::string::npos);
  lua_pop(L, 1);
  // Numeric text satisfies the number check, so no error is raised.
  EXPECT_EQ(luaL_dostring(L, "needs('2.5')"), LUA_OK);
}

class LibraryCalls : public LibraryTest {};

TEST_F(LibraryCalls, ReturnedErrorCodeBecomesAScriptErrorWithTheHostsText) {
  EXPECT_EQ(ErrorCode("sdl.GetNumButtons(7)"), 1405);
  // The chunk is named after its own source text, which is why the snippet appears in the message.
  EXPECT_EQ(ErrorMessage("sdl.GetNumButtons(7)"),
            "[string \"sdl.GetNumButtons(7)\"]:1: " + host::ErrorText(1405));
  EXPECT_EQ(ErrorArgument("sdl.GetNumButtons(7)"), "");
}

// A refusal with 1041 keeps its code and says which argument named no object of the plug-in.
TEST_F(LibraryCalls, UnresolvedHandleNamesTheArgumentInWords) {
  EXPECT_EQ(ErrorCode("sdl.RenderClear(42)"), 1041);
  EXPECT_EQ(ErrorMessage("sdl.RenderClear(42)"),
            "[string \"sdl.RenderClear(42)\"]:1: bad argument #1 to 'sdl.RenderClear' (display "
            "expected, got number)");
}

// The key belongs to the one error that set it. The second call has no tables to read, fails on
// its handles with 1041 and must not still report "h".
TEST_F(LibraryCalls, RaisedMissingFieldNamesTheKeyAndALaterErrorDoesNot) {
  EXPECT_EQ(ErrorCode("sdl.RenderCopy(1, 2, {x=0, y=0, w=1})"), 1159);
  EXPECT_EQ(ErrorArgument("sdl.RenderCopy(1, 2, {x=0, y=0, w=1})"), "h");
  EXPECT_EQ(ErrorArgument("sdl.RenderCopy(1, 2)"), "");
  EXPECT_EQ(ErrorCode("sdl.RenderCopy(1, 2)"), 1041);
}

TEST_F(LibraryCalls, ResultsComeBackInOrder) {
  SDL_version version;
  SDL_GetVersion(&version);
  EXPECT_EQ(Eval("return sdl.GetVersion()"), std::to_string(version.major) + "," +
                                                 std::to_string(version.minor) + "," +
                                                 std::to_string(version.patch));
  // A command without results gives the script nothing to return, so the joined text is empty.
  EXPECT_EQ(Eval("return sdl.ClearError()"), "");
}

}  // namespace
