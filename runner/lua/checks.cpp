// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Checks a script makes of itself (tarnwick.expect_frame), and in a test case's run the `print`
// that also notes what the script printed, for the case's output check and its trace.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/model/case_checks.h"
#include "runner/model/run.h"

namespace runner {
namespace {

// The rectangles of the option `mask`, a list of {x, y, width, height}, as the script gave them.
void ReadMasks(lua_State* L, const Options& options, FrameCheckValues* values) {
  if (!options.PushTable("mask")) {
    lua_pop(L, 1);
    return;
  }
  int list = lua_gettop(L);
  lua_Integer count = luaL_len(L, list);
  if (count > static_cast<lua_Integer>(kMostMasks))
    options.Error("mask", "at most %d rectangles, not %lld", static_cast<int>(kMostMasks),
                  static_cast<long long>(count));
  for (lua_Integer i = 1; i <= count; ++i) {
    if (lua_geti(L, list, i) != LUA_TTABLE) options.Error("mask", "entry %d is no table", (int)i);
    std::array<double, 4>& mask = values->masks.emplace_back();
    for (int k = 0; k < 4; ++k) {
      if (lua_geti(L, -1, k + 1) != LUA_TNUMBER)
        options.Error("mask", "entry %d needs {x, y, width, height}, numbers", (int)i);
      mask[k] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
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
  FrameCheckValues values;
  for (auto [key, value] : {std::pair{"tolerance", &values.tolerance},
                            std::pair{"max_diff_pixels", &values.maxDiffPixels},
                            std::pair{"max_diff_ratio", &values.maxDiffRatio}})
    if (options.Has(key)) *value = options.Number(key, 0);
  ReadMasks(L, options, &values);
  FrameCheckOptions check;
  OptionProblem problem;
  if (!MakeFrameCheckOptions(values, &check, &problem))
    options.Error(problem.field.c_str(), "%s", problem.why.c_str());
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
