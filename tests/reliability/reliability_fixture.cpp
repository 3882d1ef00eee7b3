/*
 * Sets up and takes down what the reliability tests share: the plug-in's options, a display, video
 * bitmaps and a Lua state. Start comes first; StartScript then publishes the open display as the
 * global d and the given bitmaps as b1, b2 and so on, and Run executes code against them. Whatever
 * these steps store in the fixture, TearDown releases. Two free functions measure the process's
 * memory, with or without a sanitizer's allocator.
 */
#include "tests/reliability/reliability_fixture.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/bitmaps.h"
#include "host/options.h"
#include "host/script.h"
#include "host/sdl_library.h"
#include "tests/support/drawing_helpers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNWICK_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports sanitizers through __has_feature, tested in a nested #if because a compiler
// without it could not parse the expression.
#define TARNWICK_SANITIZED_HEAP 1
#endif
#endif

#ifdef TARNWICK_SANITIZED_HEAP
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" void __sanitizer_purge_allocator();
#endif

namespace test {

void ReliabilityTest::Start(const DisplayParams* params, bool audio) {
  host::OptionList options;
  options.Number("useaudioadapter", audio ? 1 : 0);
  ASSERT_EQ(plugin.Require({&options}), 0);
  // Null parameters leave d null, which StartScript and TearDown both allow for.
  if (params == nullptr) return;
  d = OpenTestDisplay(plugin, *params);
  ASSERT_NE(d, nullptr) << SDL_GetError();
}

VideoBitmap* ReliabilityTest::Video(int32_t width, int32_t height,
                                    const std::vector<uint32_t>& pixels, uint32_t flags,
                                    bool target) {
  VideoBitmap* bitmap = MakeVideoBitmap(plugin, d, width, height, pixels, flags, target);
  EXPECT_NE(bitmap, nullptr) << SDL_GetError();
  if (bitmap != nullptr) bitmaps.push_back(bitmap);
  return bitmap;
}

void ReliabilityTest::StartScript(const std::vector<VideoBitmap*>& brushes) {
  L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_TRUE(host::RegisterScriptLibrary(L, plugin.ep()));
  if (d != nullptr) {
    host::PushDisplayObject(L, host::RegisterDisplay(d));
    lua_setglobal(L, "d");
  }
  for (size_t i = 0; i < brushes.size(); ++i) {
    host::PushBrushObject(L, host::RegisterVideoBitmap(brushes[i]));
    // Appended rather than "b" + number: GCC 12 at -O3 warns (-Wrestrict, wrongly) about the
    // insert that operator+ does at the front of the number's string.
    std::string name = "b";
    name += std::to_string(i + 1);
    lua_setglobal(L, name.c_str());
  }
}

bool ReliabilityTest::Run(const char* code, std::string* error, int* errorCode) {
  // A syntax error and a runtime error both leave their value on top of the stack, so one path
  // below handles both.
  if (luaL_loadstring(L, code) == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK) return true;
  if (errorCode != nullptr) {
    *errorCode = 0;
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "code");
      *errorCode = static_cast<int>(lua_tointeger(L, -1));
      // Brings the error value back to the top for luaL_tolstring.
      lua_pop(L, 1);
    }
  }
  if (error != nullptr) *error = luaL_tolstring(L, -1, nullptr);
  lua_settop(L, 0);
  return false;
}

void ReliabilityTest::TearDown() {
  if (L != nullptr) {
    host::FreeScriptLibrary(L, plugin.ep());
    lua_close(L);
    L = nullptr;
  }
  for (VideoBitmap* bitmap : bitmaps) {
    // Unregistered while the pointer is still valid; bitmaps go before the display they were made
    // on.
    host::UnregisterVideoBitmap(bitmap);
    plugin.ep().FreeVideoBitMap(bitmap);
  }
  bitmaps.clear();
  if (d != nullptr) {
    host::UnregisterDisplay(d);
    plugin.ep().CloseDisplay(d);
    d = nullptr;
  }
  PluginTest::TearDown();
}

size_t HeapInUse() {
#ifdef TARNWICK_SANITIZED_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  // Blocks that malloc maps separately count only in hblkhd, so both are added.
  return info.uordblks + info.hblkhd;
#endif
}

size_t ResidentBytes() {
  // Free memory the allocator still holds (a sanitizer's quarantine of freed blocks included) is
  // given back first, so that only memory in use counts.
#ifdef TARNWICK_SANITIZED_HEAP
  __sanitizer_purge_allocator();
#else
  malloc_trim(0);
#endif
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long total = 0;
  unsigned long resident = 0;
  int read = std::fscanf(file, "%lu %lu", &total, &resident);
  std::fclose(file);
  if (read != 2) return 0;
  // The file counts pages: 1000 pages of 4096 bytes give 4096000.
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace test
