// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Checks a script makes of itself (tarnwick.expect_frame), and in a test case's run the `print`,
// `io.write` and file `write` that also note what the script writes on its standard output, for
// the case's output check and its trace.
#include <array>
#include <cstdio>
#include <optional>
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

// The rectangles of the option `mask`, a list of {x, y, width, height}, as the script gave them,
// into `masks` (room for kMostMasks); their number. Nothing that owns memory is alive here, so a
// bad entry may raise.
size_t ReadMasks(lua_State* L, const Options& options, std::array<double, 4>* masks) {
  if (!options.PushTable("mask")) {
    lua_pop(L, 1);
    return 0;
  }
  int list = lua_gettop(L);
  lua_Integer count = luaL_len(L, list);
  if (count > static_cast<lua_Integer>(kMostMasks))
    options.Error("mask", "at most %d rectangles, not %lld", static_cast<int>(kMostMasks),
                  static_cast<long long>(count));
  for (lua_Integer i = 1; i <= count; ++i) {
    if (lua_geti(L, list, i) != LUA_TTABLE) options.Error("mask", "entry %d is no table", (int)i);
    std::array<double, 4>& mask = masks[i - 1];
    for (int k = 0; k < 4; ++k) {
      if (lua_geti(L, -1, k + 1) != LUA_TNUMBER)
        options.Error("mask", "entry %d needs {x, y, width, height}, numbers", (int)i);
      mask[k] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return count > 0 ? static_cast<size_t>(count) : 0;
}

// tarnwick.expect_frame(name[, {tolerance, max_diff_pixels, max_diff_ratio, mask}])
//   → true | false, message
// Lua errors leave through longjmp: the options are read into plain values first, and a refusal
// is raised only after the objects that own memory are gone.
int ExpectFrame(lua_State* L) {
  size_t length = 0;
  const char* name = ArgString(L, 1, &length);
  if (!IsGoldenName(std::string_view(name, length)))
    ArgError(L, 1, "a golden's name is letters, digits, '-', '_' and '.', not '%s'", name);
  static const char* const kKnown[] = {"tolerance", "max_diff_pixels", "max_diff_ratio", "mask"};
  Options options(L, 2, kKnown);
  std::optional<double> tolerance, maxDiffPixels, maxDiffRatio;
  for (auto [key, value] : {std::pair{"tolerance", &tolerance},
                            std::pair{"max_diff_pixels", &maxDiffPixels},
                            std::pair{"max_diff_ratio", &maxDiffRatio}})
    if (options.Has(key)) *value = options.Number(key, 0);
  std::array<std::array<double, 4>, kMostMasks> masks;
  size_t maskCount = ReadMasks(L, options, masks.data());
  char field[32] = "";
  char why[256] = "";
  int results = 0;
  {
    FrameCheckValues values;
    values.tolerance = tolerance;
    values.maxDiffPixels = maxDiffPixels;
    values.maxDiffRatio = maxDiffRatio;
    values.masks.assign(masks.begin(), masks.begin() + maskCount);
    FrameCheckOptions check;
    OptionProblem problem;
    if (!MakeFrameCheckOptions(values, &check, &problem)) {
      std::snprintf(field, sizeof field, "%s", problem.field.c_str());
      std::snprintf(why, sizeof why, "%s", problem.why.c_str());
    } else {
      std::string message;
      bool passed = runner::ExpectFrame(RunOf(L), std::string(name, length), check, &message);
      lua_pushboolean(L, passed);
      results = 1;
      if (!passed) {
        lua_pushlstring(L, message.data(), message.size());
        results = 2;
      }
    }
  }
  if (results == 0) options.Error(field, "%s", why);
  return results;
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

// The text a file's write writes of its arguments from `first` on, as Lua's own writes it:
// strings as they are, numbers in Lua's formats. False for an argument it refuses.
bool WrittenText(lua_State* L, int first, std::string* text) {
  for (int i = first; i <= lua_gettop(L); ++i) {
    if (lua_type(L, i) == LUA_TNUMBER) {
      char number[64];
      if (lua_isinteger(L, i))
        std::snprintf(number, sizeof number, LUA_INTEGER_FMT, lua_tointeger(L, i));
      else
        std::snprintf(number, sizeof number, LUA_NUMBER_FMT, lua_tonumber(L, i));
      *text += number;
    } else if (lua_type(L, i) == LUA_TSTRING) {
      size_t length = 0;
      const char* part = lua_tolstring(L, i, &length);
      text->append(part, length);
    } else {
      return false;
    }
  }
  return true;
}

// Raises Lua's own error for an argument from `first` on that write does not take.
void ArgsWritable(lua_State* L, int first) {
  for (int i = first; i <= lua_gettop(L); ++i)
    if (lua_type(L, i) != LUA_TNUMBER) luaL_checklstring(L, i, nullptr);
}

// A file's write (upvalues: Lua's own, and the standard output's file), noting what is written
// on the standard output once it is written. The text waits on the Lua stack, below the
// arguments, so that no C++ object lives across a call that may raise a Lua error.
int FileWriteNoted(lua_State* L) {
  // Refused here, as Lua's own write refuses them, so that the messages name `write` and count
  // the arguments as the script wrote them.
  luaL_checkudata(L, 1, LUA_FILEHANDLE);
  ArgsWritable(L, 2);
  bool noted = false;
  if (lua_rawequal(L, 1, lua_upvalueindex(2))) {
    std::string text;
    try {
      noted = WrittenText(L, 2, &text);
    } catch (...) {
      // Out of memory: the text goes unnoted, and a check of it fails.
    }
    if (noted) {
      lua_pushlstring(L, text.data(), text.size());
      lua_insert(L, 1);
    }
  }
  const int first = noted ? 2 : 1;
  const int count = lua_gettop(L) - first + 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, first);
  lua_call(L, count, LUA_MULTRET);
  if (noted) {
    if (lua_toboolean(L, 2)) {
      std::fflush(stdout);
      size_t length = 0;
      const char* text = lua_tolstring(L, 1, &length);
      try {
        NotePrinted(RunOf(L), std::string_view(text, length));
      } catch (...) {
      }
    }
    lua_remove(L, 1);
  }
  return lua_gettop(L);
}

// io.write(...): io.output():write(...), through the noting write.
int IoWriteNoted(lua_State* L) {
  ArgsWritable(L, 1);
  int count = lua_gettop(L);
  lua_getglobal(L, "io");
  if (lua_getfield(L, -1, "output") != LUA_TFUNCTION) return luaL_error(L, "io.output is gone");
  lua_call(L, 0, 1);
  lua_remove(L, -2);
  lua_getfield(L, -1, "write");
  lua_insert(L, 1);  // write, the arguments, the file
  lua_insert(L, 2);  // write, the file, the arguments
  lua_call(L, count + 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Every write on the standard output noted: files' `write` method (io.stdout:write, and
// io.write through it).
void NoteStandardOutput(lua_State* L) {
  int top = lua_gettop(L);
  if (lua_getglobal(L, "io") != LUA_TTABLE || lua_getfield(L, -1, "stdout") != LUA_TUSERDATA ||
      !lua_getmetatable(L, -1)) {
    lua_settop(L, top);
    return;
  }
  // io, stdout, the files' metatable; the methods are its __index table.
  if (lua_getfield(L, -1, "__index") != LUA_TTABLE ||
      lua_getfield(L, -1, "write") != LUA_TFUNCTION) {
    lua_settop(L, top);
    return;
  }
  lua_pushvalue(L, top + 2);  // the original write, then stdout
  lua_pushcclosure(L, &FileWriteNoted, 2);
  lua_setfield(L, top + 4, "write");
  lua_pushcfunction(L, &IoWriteNoted);
  lua_setfield(L, top + 1, "write");
  lua_settop(L, top);
}

constexpr luaL_Reg kFunctions[] = {{"expect_frame", &ExpectFrame}, {nullptr, nullptr}};

}  // namespace

void AddCheckFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
  if (RunOf(L).options.checks.caseRun) {
    lua_pushcfunction(L, &PrintNoted);
    lua_setglobal(L, "print");
    NoteStandardOutput(L);
  }
}

}  // namespace runner
