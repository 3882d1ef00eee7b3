/*
 * Sets up a Lua state with the plug-in's script library and gives tests displays and brushes as
 * script globals. Each object is made in C++, registered with the host, and then pushed and named
 * in Lua, so a test can reach it from both sides. Script text runs through protected calls that
 * return results or error details as plain values and restore the stack. Real objects and
 * deliberately unusable ones are kept in separate lists, because teardown hands only the real ones
 * back to the plug-in.
 */
#include "tests/library/library_fixture.h"

#include "host/bitmaps.h"
#include "host/options.h"
#include "host/script.h"
#include "host/sdl_library.h"
#include "render/render_target.h"
#include "tests/support/display_helpers.h"

namespace test {

void LibraryTest::SetUp() {
  host::OptionList options;
  options.Number("useaudioadapter", 0);
  ASSERT_EQ(plugin.Require({&options}), 0);
  L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_TRUE(host::RegisterScriptLibrary(L, plugin.ep()));
}

void LibraryTest::TearDown() {
  // A failed assertion in SetUp can end it before the state exists, and TearDown still runs. The
  // library is freed while the state is open, since it needs that state.
  if (L != nullptr) {
    host::FreeScriptLibrary(L, plugin.ep());
    lua_close(L);
    L = nullptr;
  }
  // Brushes go before displays because a texture belongs to its display's renderer. Each record is
  // unregistered before it is freed, so the host keeps no pointer to dead memory.
  for (VideoBitmap* brush : allocated_) {
    host::UnregisterVideoBitmap(brush);
    plugin.ep().FreeVideoBitMap(brush);
  }
  allocated_.clear();
  // These records hold made-up handles, so they are only unregistered and deleted, never passed to
  // the plug-in.
  for (std::unique_ptr<VideoBitmap>& brush : brushes_) host::UnregisterVideoBitmap(brush.get());
  brushes_.clear();
  for (DisplayRecord* d : opened_) {
    host::UnregisterDisplay(d);
    plugin.ep().CloseDisplay(d);
  }
  opened_.clear();
  for (std::unique_ptr<DisplayRecord>& d : displays_) host::UnregisterDisplay(d.get());
  displays_.clear();
  PluginTest::TearDown();
}

void LibraryTest::SetDisplayGlobal(const char* name, DisplayRecord* display) {
  host::PushDisplayObject(L, host::RegisterDisplay(display));
  lua_setglobal(L, name);
}

DisplayRecord* LibraryTest::MakeDisplay(const char* name, int width, int height) {
  DisplayRecord* d = OpenTestDisplay(plugin, {.width = width, .height = height, .title = name});
  EXPECT_NE(d, nullptr) << SDL_GetError();
  // EXPECT does not leave the function, so the null is returned here before it can be listed or
  // registered.
  if (d == nullptr) return nullptr;
  opened_.push_back(d);
  SetDisplayGlobal(name, d);
  return d;
}

VideoBitmap* LibraryTest::AllocBrush(const char* name, DisplayRecord* display, int width,
                                     int height, const std::vector<uint32_t>& pixels,
                                     uint32_t flags) {
  // The pixels are passed as a bare address without a length, so the caller must supply enough for
  // width * height. The zero pair ends the list.
  TagItem tags[] = {{kVideoTagSource, reinterpret_cast<uintptr_t>(pixels.data())},
                    {kVideoTagDisplay, reinterpret_cast<uintptr_t>(display)},
                    {0, 0}};
  VideoBitmap* brush = plugin.ep().AllocVideoBitMap(width, height, flags, tags);
  EXPECT_NE(brush, nullptr) << SDL_GetError();
  if (brush == nullptr) return nullptr;
  allocated_.push_back(brush);
  host::PushBrushObject(L, host::RegisterVideoBitmap(brush));
  lua_setglobal(L, name);
  return brush;
}

VideoBitmap* LibraryTest::MakeBrush(const char* name, DisplayRecord* display, int width, int height,
                                    const std::vector<uint32_t>& pixels, int access,
                                    uint32_t flags) {
  // The access mode is chosen through a global, so its old value is kept and put back for later
  // allocations.
  int32_t offscreen = offscreenRender;
  offscreenRender = access == SDL_TEXTUREACCESS_TARGET ? 1 : 0;
  VideoBitmap* brush = AllocBrush(name, display, width, height, pixels, flags);
  offscreenRender = offscreen;
  // Making a target texture leaves it the renderer's target; the display's own comes back.
  SelectRenderTarget(display, nullptr);
  return brush;
}

VideoBitmap* LibraryTest::MakeBrush(const char* name, DisplayRecord* display, int width, int height,
                                    uint32_t fill, int access, uint32_t flags) {
  return MakeBrush(name, display, width, height,
                   std::vector<uint32_t>(static_cast<size_t>(width) * height, fill), access, flags);
}

VideoBitmap* LibraryTest::MakeBrokenBrush(const char* name) {
  // The zero-filled block stands in for a texture. SDL checks a marker inside its objects, so
  // calls on it fail with an error. blocks_ keeps the memory alive as long as the brush refers to
  // it.
  blocks_.push_back(std::make_unique<unsigned char[]>(1 << 16));
  auto brush = std::make_unique<VideoBitmap>();
  brush->texture = reinterpret_cast<SDL_Texture*>(blocks_.back().get());
  // Taken before the move; the record itself stays where it is on the heap.
  VideoBitmap* record = brush.get();
  brushes_.push_back(std::move(brush));
  host::PushBrushObject(L, host::RegisterVideoBitmap(record));
  lua_setglobal(L, name);
  return record;
}

uint32_t LibraryTest::Pixel(DisplayRecord* display, int x, int y) {
  uint32_t pixel = 0;
  // Reads a single pixel, so the row pitch passed below is 4 bytes.
  SDL_Rect at = {x, y, 1, 1};
  EXPECT_EQ(SDL_RenderReadPixels(display->renderer, &at, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0)
      << SDL_GetError();
  return pixel;
}

void LibraryTest::ClearTo(DisplayRecord* display, uint32_t colour) {
  Uint8 r, g, b, a;
  // The draw colour is saved and restored, so clearing does not disturb the state a test is
  // checking. For 0x80FF0000 the clear uses red 255 and alpha 128.
  SDL_GetRenderDrawColor(display->renderer, &r, &g, &b, &a);
  SDL_SetRenderDrawColor(display->renderer, (colour >> 16) & 255, (colour >> 8) & 255, colour & 255,
                         colour >> 24);
  SDL_RenderClear(display->renderer);
  SDL_SetRenderDrawColor(display->renderer, r, g, b, a);
}

DisplayRecord* LibraryTest::MakeBrokenDisplay(const char* name) {
  blocks_.push_back(std::make_unique<unsigned char[]>(1 << 16));
  auto d = std::make_unique<DisplayRecord>();
  d->renderer = reinterpret_cast<SDL_Renderer*>(blocks_.back().get());
  DisplayRecord* record = d.get();
  displays_.push_back(std::move(d));
  SetDisplayGlobal(name, record);
  return record;
}

std::string LibraryTest::Eval(const std::string& code) {
  int base = lua_gettop(L);
  // Compile and run-time errors both come back as text starting with "error: ". On success,
  // "return 1, 2" gives "1,2" and a script without results gives "".
  if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    std::string message = std::string("error: ") + luaL_tolstring(L, -1, nullptr);
    lua_settop(L, base);
    return message;
  }
  std::string joined;
  for (int i = base + 1; i <= lua_gettop(L); ++i) {
    if (i > base + 1) joined += ",";
    joined += luaL_tolstring(L, i, nullptr);
    // luaL_tolstring pushes its text. Popping it at once keeps the stack top, and with it the
    // loop's end, where it was.
    lua_pop(L, 1);
  }
  lua_settop(L, base);
  return joined;
}

namespace {

// Runs `code` under pcall and leaves the error value (or nothing) on the stack; true when raised.
bool RaiseOf(lua_State* L, const std::string& code) {
  if (luaL_loadstring(L, code.c_str()) != LUA_OK) {
    ADD_FAILURE() << "script does not compile: " << lua_tostring(L, -1);
    // A script that does not compile fails the test and counts as not raised, so it cannot pass
    // for an expected error.
    lua_pop(L, 1);
    return false;
  }
  if (lua_pcall(L, 0, 0, 0) == LUA_OK) return false;
  return true;
}

std::string FieldOf(lua_State* L, const char* field) {
  std::string text;
  // Gives an empty string when the error is no table or the field is neither a string nor a
  // number.
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, field);
    if (lua_isstring(L, -1)) text = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  return text;
}

}  // namespace

int LibraryTest::ErrorCode(const std::string& code) {
  int base = lua_gettop(L);
  // The result is -1 when nothing was raised, 0 when the error has no numeric code, and the code
  // otherwise.
  int result = -1;
  if (RaiseOf(L, code)) {
    result = 0;
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "code");
      result = static_cast<int>(lua_tointeger(L, -1));
    }
  }
  lua_settop(L, base);
  return result;
}

std::string LibraryTest::ErrorMessage(const std::string& code) {
  int base = lua_gettop(L);
  std::string message;
  // luaL_tolstring honours a __tostring metamethod, so error tables give their message too.
  // Without an error the result is empty.
  if (RaiseOf(L, code)) message = luaL_tolstring(L, -1, nullptr);
  lua_settop(L, base);
  return message;
}

std::string LibraryTest::ErrorArgument(const std::string& code) {
  int base = lua_gettop(L);
  std::string argument;
  if (RaiseOf(L, code)) argument = FieldOf(L, "argument");
  lua_settop(L, base);
  return argument;
}

}  // namespace test
