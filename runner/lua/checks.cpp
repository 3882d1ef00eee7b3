// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Checks a script makes of itself (tarnwick.expect_frame), and in a test case's run the `print`
// that also notes what the script printed, for the case's output check and its trace.
#include <cstdio>
#include <string>
#include <string_view>

#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/model/case_checks.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// The masks of the option `mask`: a list of {x, y, width, height}.
void ReadMasks(lua_State* L, const Options& options, std::vector<Mask>* masks) {
  if (!options.PushTable("mask")) {
    lua_pop(L, 1);
    return;
  }
  int list = lua_gettop(L);
  lua_Integer count = luaL_len(L, list);
  for (lua_Integer i = 1; i <= count; ++i) {
    if (lua_geti(L, list, i) != LUA_TTABLE) options.Error("mask", "entry %d is no table", (int)i);
    Mask mask;
    int* fields[] = {&mask.x, &mask.y, &mask.width, &mask.height};
    for (int k = 0; k < 4; ++k) {
      int isNumber = 0;
      lua_geti(L, -1, k + 1);
      lua_Number value = lua_tonumberx(L, -1, &isNumber);
      if (!isNumber || !(value >= -16777216 && value <= 16777216))
        options.Error("mask", "entry %d needs {x, y, width, height}", (int)i);
      *fields[k] = static_cast<int>(value);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    masks->push_back(mask);
  }
  lua_pop(L, 1);
}

// tarnwick.expect_frame(name[, {tolerance, max_diff_pixels, max_diff_ratio, mask}])
//   → true | false, message
int ExpectFrame(lua_State* L) {
  size_t length = 0;
  const char* name = ArgString(L, 1, &length);
  if (!IsGoldenName(std::string_view(name, length)))
    ArgError(L, 1, "a golden's name is letters, digits, '-', '_' and '.', not '%s'", name);
  static const char* const kKnown[] = {"tolerance", "max_diff_pixels", "max_diff_ratio", "mask"};
  Options options(L, 2, kKnown);
  FrameCheckOptions check;
  lua_Number tolerance = options.Number("tolerance", 0);
  if (!(tolerance >= 0 && tolerance <= 255)) options.Error("tolerance", "must be 0 to 255");
  check.tolerance = static_cast<int>(tolerance);
  lua_Number pixels = options.Number("max_diff_pixels", 0);
  if (!(pixels >= 0 && pixels <= 1e15)) options.Error("max_diff_pixels", "must be 0 or more");
  check.maxDiffPixels = static_cast<int64_t>(pixels);
  check.maxDiffRatio = options.Number("max_diff_ratio", 0);
  if (!(check.maxDiffRatio >= 0 && check.maxDiffRatio <= 1))
    options.Error("max_diff_ratio", "must be 0 to 1");
  ReadMasks(L, options, &check.masks);
  std::string message;
  bool passed = runner::ExpectFrame(RunOf(L), std::string(name, length), check, &message);
  lua_pushboolean(L, passed);
  if (passed) return 1;
  lua_pushlstring(L, message.data(), message.size());
  return 2;
}

// print, as Lua's own writes it (the values' tostring, tabs between, a line end), noting the
// text for the case's checks.
int PrintNoted(lua_State* L) {
  int count = lua_gettop(L);
  luaL_Buffer buffer;
  luaL_buffinit(L, &buffer);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) luaL_addchar(&buffer, '\t');
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&buffer);
  }
  luaL_addchar(&buffer, '\n');
  luaL_pushresult(&buffer);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
  try {
    NotePrinted(RunOf(L), std::string_view(text, length));
  } catch (...) {
    // Out of memory: the line goes unnoted, and a check of it fails.
  }
  return 0;
}

constexpr luaL_Reg kFunctions[] = {{"expect_frame", &ExpectFrame}, {nullptr, nullptr}};

}  // namespace

void AddCheckFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
  if (RunOf(L).options.checks.caseRun) {
    lua_pushcfunction(L, &PrintNoted);
    lua_setglobal(L, "print");
  }
}

}  // namespace runner
