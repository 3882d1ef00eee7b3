// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/case_file.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "runner/sys/files.h"

namespace runner {
namespace {

// A case file that runs longer than this many Lua instructions is taken for one that never ends.
constexpr int kInstructionLimit = 50'000'000;

constexpr const char* kKnownFields[] = {"script", "args",   "replay",  "fixed_dt",
                                        "seed",   "passes", "timeout", "frames",
                                        "sound",  "output", "trace",   "skip"};

struct CloseState {
  void operator()(lua_State* L) const { lua_close(L); }
};

void TooLong(lua_State* L, lua_Debug*) {
  luaL_error(L, "the case file runs too long (an endless loop?)");
}

// A problem with a field of the case, raised to the caller with the line where the field is.
struct CaseError {
  std::string needle;  // what to look for in the text: a field name or "[60]"
  std::string message;
};

// The reader of one case file: its text, for finding the lines of fields, and its Lua state.
class Reader {
 public:
  Reader(const std::string& path, std::string text) : path_(path), text_(std::move(text)) {}

  // The line of the first `name =` (or, for "[N]", of `[N]`) in the text; 0 when not found.
  int LineOf(const std::string& needle) const {
    size_t at =
        needle.front() == '[' ? FindIndex(needle.substr(1, needle.size() - 2)) : FindField(needle);
    if (at == std::string::npos) return 0;
    return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + at, '\n'));
  }

  std::string Where(const std::string& needle) const {
    int line = needle.empty() ? 0 : LineOf(needle);
    return line > 0 ? path_ + ":" + std::to_string(line) : path_;
  }

 private:
  size_t SkipSpaces(size_t at) const {
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
    return at;
  }

  // `name` as a whole word followed by `=` (not `==`).
  size_t FindField(const std::string& name) const {
    for (size_t at = text_.find(name); at != std::string::npos; at = text_.find(name, at + 1)) {
      char before = at == 0 ? ' ' : text_[at - 1];
      if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.')
        continue;
      size_t after = SkipSpaces(at + name.size());
      if (after < text_.size() && text_[after] == '=' &&
          (after + 1 >= text_.size() || text_[after + 1] != '='))
        return at;
    }
    return std::string::npos;
  }

  // `[number]`, spaces allowed inside the brackets.
  size_t FindIndex(const std::string& number) const {
    for (size_t at = text_.find('['); at != std::string::npos; at = text_.find('[', at + 1)) {
      size_t inside = SkipSpaces(at + 1);
      if (text_.compare(inside, number.size(), number) != 0) continue;
      size_t close = SkipSpaces(inside + number.size());
      if (close < text_.size() && text_[close] == ']') return at;
    }
    return std::string::npos;
  }

  std::string path_;
  std::string text_;
};

[[noreturn]] void Fail(const std::string& needle, const std::string& message) {
  throw CaseError{needle, message};
}

std::string TypeName(lua_State* L, int index) {
  return luaL_typename(L, index);
}

// The value at the top of the stack as a whole number.
int64_t WholeNumber(lua_State* L, const std::string& field, int64_t low, int64_t high) {
  int isInteger = 0;
  lua_Integer value = lua_tointegerx(L, -1, &isInteger);
  if (!isInteger || value < low || value > high)
    Fail(field, field + ": a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + " was expected, not " +
                    (lua_isnumber(L, -1) ? std::string(lua_tostring(L, -1)) : TypeName(L, -1)));
  return value;
}

double Number(lua_State* L, const std::string& field, double low, double high) {
  int isNumber = 0;
  lua_Number value = lua_tonumberx(L, -1, &isNumber);
  if (lua_type(L, -1) != LUA_TNUMBER || !isNumber || !(value >= low && value <= high)) {
    std::ostringstream range;
    range << low << " to " << high;
    Fail(field, field + ": a number from " + range.str() + " was expected");
  }
  return value;
}

std::string String(lua_State* L, const std::string& field, const std::string& needle) {
  if (lua_type(L, -1) != LUA_TSTRING)
    Fail(needle, field + ": a string was expected, not " + TypeName(L, -1));
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  return std::string(text, length);
}

std::string FromCaseFolder(const std::string& caseFile, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return JoinPath(SplitPath(caseFile).folder, path);
}

std::string GoldenName(lua_State* L, const std::string& field, const std::string& needle) {
  std::string name = String(L, field, needle);
  if (!IsGoldenName(name))
    Fail(needle,
         field + ": a golden's name is letters, digits, '-', '_' and '.', not '" + name + "'");
  return name;
}

// The table on top of the stack must hold only the keys `known`.
void OnlyKnown(lua_State* L, const std::string& field, const std::string& needle,
               std::initializer_list<const char*> known) {
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TNUMBER && lua_tointeger(L, -1) == 1) continue;
    bool found = false;
    if (lua_type(L, -1) == LUA_TSTRING)
      for (const char* k : known) found = found || std::string(k) == lua_tostring(L, -1);
    if (!found) {
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      Fail(needle, field + ": unknown key '" + std::string(luaL_tolstring(L, -1, nullptr)) +
                       "' (known: " + list + ")");
    }
  }
}

FrameCheckpoint ReadCheckpoint(lua_State* L, int64_t pass) {
  // Appended piece by piece: GCC 12 at -O3 takes "text" + std::string for an overlapping copy.
  const std::string number = std::to_string(pass);
  std::string needle = "[";
  needle.append(number).append("]");
  const std::string field = "frames" + needle;
  FrameCheckpoint checkpoint;
  checkpoint.pass = pass;
  if (lua_type(L, -1) == LUA_TSTRING) {
    checkpoint.name = GoldenName(L, field, needle);
    return checkpoint;
  }
  if (!lua_istable(L, -1))
    Fail(needle, field +
                     ": a golden's name or a table {name, tolerance = ..., mask = ...} was "
                     "expected, not " +
                     TypeName(L, -1));
  OnlyKnown(L, field, needle, {"tolerance", "max_diff_pixels", "max_diff_ratio", "mask"});
  lua_geti(L, -1, 1);
  checkpoint.name = GoldenName(L, field + "[1]", needle);
  lua_pop(L, 1);
  FrameCheckOptions& options = checkpoint.options;
  if (lua_getfield(L, -1, "tolerance") != LUA_TNIL)
    options.tolerance = static_cast<int>(WholeNumber(L, needle, 0, 255));
  lua_pop(L, 1);
  if (lua_getfield(L, -1, "max_diff_pixels") != LUA_TNIL)
    options.maxDiffPixels = WholeNumber(L, needle, 0, int64_t{1} << 40);
  lua_pop(L, 1);
  if (lua_getfield(L, -1, "max_diff_ratio") != LUA_TNIL)
    options.maxDiffRatio = Number(L, needle, 0, 1);
  lua_pop(L, 1);
  if (lua_getfield(L, -1, "mask") != LUA_TNIL) {
    if (!lua_istable(L, -1))
      Fail(needle, field + ".mask: a list of {x, y, width, height} was expected");
    lua_Integer count = luaL_len(L, -1);
    for (lua_Integer i = 1; i <= count; ++i) {
      if (lua_geti(L, -1, i) != LUA_TTABLE)
        Fail(needle,
             field + ".mask[" + std::to_string(i) + "]: {x, y, width, height} was expected");
      Mask mask;
      int* parts[] = {&mask.x, &mask.y, &mask.width, &mask.height};
      for (int k = 0; k < 4; ++k) {
        lua_geti(L, -1, k + 1);
        *parts[k] = static_cast<int>(WholeNumber(L, needle, -16777216, 16777216));
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
      options.masks.push_back(mask);
    }
  }
  lua_pop(L, 1);
  return checkpoint;
}

void ReadFrames(lua_State* L, CaseSpec* spec) {
  if (!lua_istable(L, -1)) Fail("frames", "frames: a table of checkpoints by pass was expected");
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    int isInteger = 0;
    lua_Integer pass = lua_type(L, -2) == LUA_TNUMBER ? lua_tointegerx(L, -2, &isInteger) : 0;
    if (!isInteger || pass < 1)
      Fail("frames", "frames: checkpoints are keyed by their pass, a whole number from 1, not " +
                         std::string(luaL_tolstring(L, -2, nullptr)));
    spec->checks.frames.push_back(ReadCheckpoint(L, pass));
    lua_pop(L, 1);
  }
  std::sort(spec->checks.frames.begin(), spec->checks.frames.end(),
            [](const FrameCheckpoint& a, const FrameCheckpoint& b) { return a.pass < b.pass; });
}

void ReadSound(lua_State* L, CaseSpec* spec) {
  if (lua_type(L, -1) == LUA_TSTRING) {
    spec->checks.sound = GoldenName(L, "sound", "sound");
    return;
  }
  if (!lua_istable(L, -1))
    Fail("sound", "sound: a golden's name or {name, tolerance = units} was expected");
  OnlyKnown(L, "sound", "sound", {"tolerance", "tolerance_db"});
  lua_geti(L, -1, 1);
  spec->checks.sound = GoldenName(L, "sound[1]", "sound");
  lua_pop(L, 1);
  if (lua_getfield(L, -1, "tolerance") != LUA_TNIL)
    spec->checks.soundTolerance.units = static_cast<int>(WholeNumber(L, "sound", 0, 65535));
  lua_pop(L, 1);
  if (lua_getfield(L, -1, "tolerance_db") != LUA_TNIL)
    spec->checks.soundTolerance = ToleranceBelowFullScale(Number(L, "sound", 0, 200));
  lua_pop(L, 1);
}

void ReadOutput(lua_State* L, CaseSpec* spec) {
  auto addLines = [&](const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) spec->checks.output.push_back(line);
  };
  if (lua_type(L, -1) == LUA_TSTRING) {
    addLines(String(L, "output", "output"));
    return;
  }
  if (!lua_istable(L, -1)) Fail("output", "output: a line or a list of lines was expected");
  lua_Integer count = luaL_len(L, -1);
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_geti(L, -1, i);
    addLines(String(L, "output[" + std::to_string(i) + "]", "output"));
    lua_pop(L, 1);
  }
}

void ReadArgs(lua_State* L, CaseSpec* spec) {
  if (!lua_istable(L, -1)) Fail("args", "args: a list of the script's arguments was expected");
  lua_Integer count = luaL_len(L, -1);
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_geti(L, -1, i);
    if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)
      Fail("args", "args[" + std::to_string(i) + "]: a string or a number was expected, not " +
                       TypeName(L, -1));
    spec->args.push_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}

// Reads the table on top of the stack into `spec`.
void ReadFields(lua_State* L, CaseSpec* spec) {
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    lua_pop(L, 1);
    bool known = false;
    if (lua_type(L, -1) == LUA_TSTRING)
      for (const char* k : kKnownFields) known = known || std::string(k) == lua_tostring(L, -1);
    if (!known) {
      std::string key = luaL_tolstring(L, -1, nullptr);
      Fail(lua_type(L, -2) == LUA_TSTRING ? key : "",
           "unknown field '" + key +
               "' (a case has script, args, replay, fixed_dt, seed, passes, "
               "timeout, frames, sound, output, trace and skip)");
    }
  }
  auto field = [&](const char* name) { return lua_getfield(L, -1, name) != LUA_TNIL; };
  if (!field("script")) Fail("", "the case names no script (script = \"game.lua\")");
  spec->script = FromCaseFolder(spec->file, String(L, "script", "script"));
  if (!IsRegularFile(spec->script)) Fail("script", "script: " + spec->script + " is no file");
  lua_pop(L, 1);
  if (field("args")) ReadArgs(L, spec);
  lua_pop(L, 1);
  if (field("replay")) {
    spec->replay = FromCaseFolder(spec->file, String(L, "replay", "replay"));
    if (!IsRegularFile(spec->replay)) Fail("replay", "replay: " + spec->replay + " is no file");
  }
  lua_pop(L, 1);
  if (field("fixed_dt")) spec->fixedDt = Number(L, "fixed_dt", 1e-6, 3600);
  lua_pop(L, 1);
  if (field("seed")) spec->seed = WholeNumber(L, "seed", INT64_MIN / 2, INT64_MAX / 2);
  lua_pop(L, 1);
  if (field("passes")) spec->passes = WholeNumber(L, "passes", 0, int64_t{1} << 40);
  lua_pop(L, 1);
  if (field("timeout")) spec->timeout = Number(L, "timeout", 0.001, 86400);
  lua_pop(L, 1);
  if (field("frames")) ReadFrames(L, spec);
  lua_pop(L, 1);
  if (field("sound")) ReadSound(L, spec);
  lua_pop(L, 1);
  if (field("output")) ReadOutput(L, spec);
  lua_pop(L, 1);
  if (field("trace")) {
    if (!lua_isboolean(L, -1)) Fail("trace", "trace: true or false was expected");
    spec->checks.trace = lua_toboolean(L, -1);
  }
  lua_pop(L, 1);
  if (field("skip")) {
    if (lua_isboolean(L, -1))
      spec->skip = lua_toboolean(L, -1) ? "skipped" : "";
    else
      spec->skip = String(L, "skip", "skip");
  }
  lua_pop(L, 1);
}

}  // namespace

bool ReadCaseFile(const std::string& path, CaseSpec* spec, std::string* error) {
  *spec = CaseSpec{};
  spec->file = path;
  std::string stem = SplitPath(path).name;
  if (stem.size() > std::string(kCaseFileEnding).size())
    stem.resize(stem.size() - std::string(kCaseFileEnding).size());
  spec->name = stem;
  spec->goldens = JoinPath(SplitPath(path).folder, stem + ".case-goldens");
  std::ifstream in(path, std::ios::binary);
  if (!in || IsDirectory(path)) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Reader reader(path, text);

  std::unique_ptr<lua_State, CloseState> state(luaL_newstate());
  lua_State* L = state.get();
  if (L == nullptr) {
    *error = path + ": out of memory";
    return false;
  }
  // Lua's basic functions and its string, math and table libraries: nothing that reaches files.
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  lua_settop(L, 0);
  // Without metatables, reading the returned table raises no error of the case file's making.
  for (const char* name :
       {"dofile", "loadfile", "load", "print", "collectgarbage", "setmetatable", "getmetatable"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_sethook(L, &TooLong, LUA_MASKCOUNT, kInstructionLimit);
  if (luaL_loadbufferx(L, text.data(), text.size(), ("@" + path).c_str(), "t") != LUA_OK ||
      lua_pcall(L, 0, 1, 0) != LUA_OK) {
    *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : path + ": does not run";
    return false;
  }
  lua_sethook(L, nullptr, 0, 0);
  if (!lua_istable(L, -1)) {
    *error = path + ": returns " + TypeName(L, -1) +
             ", not the case's table (return { script = \"game.lua\", ... })";
    return false;
  }
  try {
    ReadFields(L, spec);
  } catch (const CaseError& problem) {
    *error = reader.Where(problem.needle) + ": " + problem.message;
    return false;
  }
  spec->checks.caseRun = true;
  spec->checks.goldens = spec->goldens;
  return true;
}

}  // namespace runner
