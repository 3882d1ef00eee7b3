// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/case_file.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "runner/session/clock.h"
#include "runner/suite/case_chunk.h"
#include "runner/sys/files.h"

namespace runner {
namespace {

constexpr const char* kKnownFields[] = {"script", "args",   "replay",  "fixed_dt",
                                        "seed",   "passes", "timeout", "frames",
                                        "sound",  "output", "trace",   "skip"};

// The longest string a field may hold.
constexpr size_t kLongestString = 65536;
// A sound's tolerance stays below full scale (32768 units): at full scale nearly every sample
// would pass, and the check could not fail.
constexpr int kLargestSoundTolerance = 32767;

struct CloseState {
  void operator()(lua_State* L) const { lua_close(L); }
};

// A field of the case, as messages name it ("frames[2].tolerance") and as its line is found in
// the text: the words written before it, in order ("frames", "[2]", "tolerance").
struct Field {
  std::string path;
  std::vector<std::string> needles;

  Field Key(const std::string& key) const {
    Field field{path + "." + key, needles};
    field.needles.push_back(key);
    return field;
  }
  // A checkpoint, written [N] in the text.
  Field Pass(int64_t pass) const {
    // Appended piece by piece: GCC 12 at -O3 takes "text" + std::string for an overlapping copy.
    std::string index = "[";
    index.append(std::to_string(pass)).append("]");
    Field field{path + index, needles};
    field.needles.push_back(index);
    return field;
  }
  // An entry of a list, found at the list's line.
  Field Item(lua_Integer i) const {
    std::string index = "[";
    index.append(std::to_string(i)).append("]");
    return {path + index, needles};
  }
};

Field Top(const std::string& name) {
  return {name, {name}};
}

// A problem with a field of the case, raised to the caller with the line where the field is.
struct CaseError {
  std::vector<std::string> needles;
  std::string message;
};

// The reader of one case file's text, for finding the lines of fields.
class Reader {
 public:
  Reader(const std::string& path, std::string text) : path_(path), text_(std::move(text)) {}

  // "FILE:LINE" of the field whose needles are given: each is looked for after the one before,
  // and the line is the last one's found; "FILE" when not even the first is there.
  std::string Where(const std::vector<std::string>& needles) const {
    size_t from = 0;
    int line = 0;
    for (const std::string& needle : needles) {
      size_t at = needle.front() == '[' ? FindIndex(needle.substr(1, needle.size() - 2), from)
                                        : FindField(needle, from);
      if (at == std::string::npos) break;
      line = 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + at, '\n'));
      from = at + 1;
    }
    return line > 0 ? path_ + ":" + std::to_string(line) : path_;
  }

 private:
  size_t SkipSpaces(size_t at) const {
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
    return at;
  }

  // `name` as a whole word followed by `=` (not `==`).
  size_t FindField(const std::string& name, size_t from) const {
    for (size_t at = text_.find(name, from); at != std::string::npos;
         at = text_.find(name, at + 1)) {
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
  size_t FindIndex(const std::string& number, size_t from) const {
    for (size_t at = text_.find('[', from); at != std::string::npos; at = text_.find('[', at + 1)) {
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

[[noreturn]] void ThrowCaseError(const Field& field, const std::string& message) {
  throw CaseError{field.needles, field.path + ": " + message};
}

// The value at the top of the stack as a message shows it: a number as written, a string quoted
// (its start), other values by their kind.
std::string Shown(lua_State* L) {
  switch (lua_type(L, -1)) {
    case LUA_TNUMBER:
      return lua_isinteger(L, -1) ? std::to_string(lua_tointeger(L, -1)) : [&] {
        std::ostringstream text;
        text.precision(17);
        text << lua_tonumber(L, -1);
        return text.str();
      }();
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      std::string start(text, std::min<size_t>(length, 40));
      return "the string \"" + start + (length > 40 ? "...\"" : "\"");
    }
    default:
      return luaL_typename(L, -1);
  }
}

// The value at the top of the stack as a whole number from `low` to `high`: a number, not a
// string that reads as one.
int64_t WholeNumber(lua_State* L, const Field& field, int64_t low, int64_t high) {
  int isInteger = 0;
  lua_Integer value =
      lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &isInteger) : lua_Integer{0};
  if (!isInteger || value < low || value > high)
    ThrowCaseError(field, "a whole number from " + std::to_string(low) + " to " +
                              std::to_string(high) + " was expected, not " + Shown(L));
  return value;
}

double Number(lua_State* L, const Field& field, double low, double high) {
  lua_Number value = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : lua_Number{NAN};
  if (!(value >= low && value <= high)) {
    std::ostringstream range;
    range << low << " to " << high;
    ThrowCaseError(field, "a number from " + range.str() + " was expected, not " + Shown(L));
  }
  return value;
}

// Any number, for the shared reader of frame check options to judge.
double AnyNumber(lua_State* L, const Field& field) {
  if (lua_type(L, -1) != LUA_TNUMBER)
    ThrowCaseError(field, "a number was expected, not " + Shown(L));
  return lua_tonumber(L, -1);
}

std::string String(lua_State* L, const Field& field) {
  if (lua_type(L, -1) != LUA_TSTRING)
    ThrowCaseError(field, "a string was expected, not " + Shown(L));
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  if (length > kLongestString)
    ThrowCaseError(field, "a string of at most " + std::to_string(kLongestString) +
                              " bytes was expected, not one of " + std::to_string(length));
  return std::string(text, length);
}

std::string FromCaseFolder(const std::string& caseFile, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return JoinPath(SplitPath(caseFile).folder, path);
}

std::string GoldenName(lua_State* L, const Field& field) {
  std::string name = String(L, field);
  if (!IsGoldenName(name))
    ThrowCaseError(field,
                   "a golden's name is letters, digits, '-', '_' and '.', not '" + name + "'");
  return name;
}

// The table on top of the stack must hold only the keys `known` (and the list's first entry).
void OnlyKnown(lua_State* L, const Field& field, std::initializer_list<const char*> known) {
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
      ThrowCaseError(field, "unknown key '" + std::string(luaL_tolstring(L, -1, nullptr)) +
                                "' (known: " + list + ")");
    }
  }
}

// The masks of a checkpoint, as their numbers are written.
void ReadMasks(lua_State* L, const Field& field, FrameCheckValues* values) {
  if (!lua_istable(L, -1)) ThrowCaseError(field, "a list of {x, y, width, height} was expected");
  lua_Integer count = luaL_len(L, -1);
  if (count > static_cast<lua_Integer>(kMostMasks))
    ThrowCaseError(field, "at most " + std::to_string(kMostMasks) + " rectangles, not " +
                              std::to_string(count));
  for (lua_Integer i = 1; i <= count; ++i) {
    if (lua_geti(L, -1, i) != LUA_TTABLE)
      ThrowCaseError(field.Item(i), "{x, y, width, height} was expected, not " + Shown(L));
    std::array<double, 4>& mask = values->masks.emplace_back();
    for (int k = 0; k < 4; ++k) {
      lua_geti(L, -1, k + 1);
      mask[k] = AnyNumber(L, field.Item(i).Item(k + 1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
}

FrameCheckpoint ReadCheckpoint(lua_State* L, int64_t pass) {
  const Field field = Top("frames").Pass(pass);
  FrameCheckpoint checkpoint;
  checkpoint.pass = pass;
  if (lua_type(L, -1) == LUA_TSTRING) {
    checkpoint.name = GoldenName(L, field);
    return checkpoint;
  }
  if (!lua_istable(L, -1))
    ThrowCaseError(
        field, "a golden's name or a table {name, tolerance = ..., mask = ...} was expected, not " +
                   Shown(L));
  OnlyKnown(L, field, {"tolerance", "max_diff_pixels", "max_diff_ratio", "mask"});
  lua_geti(L, -1, 1);
  checkpoint.name = GoldenName(L, field.Item(1));
  lua_pop(L, 1);
  FrameCheckValues values;
  for (auto [key, value] : {std::pair{"tolerance", &values.tolerance},
                            std::pair{"max_diff_pixels", &values.maxDiffPixels},
                            std::pair{"max_diff_ratio", &values.maxDiffRatio}}) {
    if (lua_getfield(L, -1, key) != LUA_TNIL) *value = AnyNumber(L, field.Key(key));
    lua_pop(L, 1);
  }
  if (lua_getfield(L, -1, "mask") != LUA_TNIL) ReadMasks(L, field.Key("mask"), &values);
  lua_pop(L, 1);
  OptionProblem problem;
  if (!MakeFrameCheckOptions(values, &checkpoint.options, &problem)) {
    // "mask[2][3]": the line is the mask's.
    Field at = field.Key(problem.field.substr(0, problem.field.find('[')));
    at.path = field.path + "." + problem.field;
    ThrowCaseError(at, problem.why);
  }
  return checkpoint;
}

void ReadFrames(lua_State* L, CaseSpec* spec) {
  const Field frames = Top("frames");
  if (!lua_istable(L, -1)) ThrowCaseError(frames, "a table of checkpoints by pass was expected");
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    int isInteger = 0;
    lua_Integer pass = lua_type(L, -2) == LUA_TNUMBER ? lua_tointegerx(L, -2, &isInteger) : 0;
    if (!isInteger || pass < 1)
      ThrowCaseError(frames, "checkpoints are keyed by their pass, a whole number from 1, not " +
                                 std::string(luaL_tolstring(L, -2, nullptr)));
    spec->checks.frames.push_back(ReadCheckpoint(L, pass));
    lua_pop(L, 1);
  }
  std::sort(spec->checks.frames.begin(), spec->checks.frames.end(),
            [](const FrameCheckpoint& a, const FrameCheckpoint& b) { return a.pass < b.pass; });
  // Each golden is one check's: two would write it in turn, and one of them would always fail.
  std::map<std::string, int64_t> named;
  for (const FrameCheckpoint& checkpoint : spec->checks.frames) {
    auto [first, fresh] = named.emplace(checkpoint.name, checkpoint.pass);
    if (!fresh)
      ThrowCaseError(
          frames.Pass(checkpoint.pass),
          "the golden '" + checkpoint.name + "' is frames[" + std::to_string(first->second) +
              "]'s too; two checks of a case cannot share a golden (give each its own name)");
  }
}

void ReadSound(lua_State* L, CaseSpec* spec) {
  const Field sound = Top("sound");
  if (lua_type(L, -1) == LUA_TSTRING) {
    spec->checks.sound = GoldenName(L, sound);
    return;
  }
  if (!lua_istable(L, -1))
    ThrowCaseError(sound,
                   "a golden's name or {name, tolerance = units} was expected, not " + Shown(L));
  OnlyKnown(L, sound, {"tolerance", "tolerance_db"});
  lua_geti(L, -1, 1);
  spec->checks.sound = GoldenName(L, sound.Item(1));
  lua_pop(L, 1);
  const bool units = lua_getfield(L, -1, "tolerance") != LUA_TNIL;
  if (units)
    spec->checks.soundTolerance.units =
        static_cast<int>(WholeNumber(L, sound.Key("tolerance"), 0, kLargestSoundTolerance));
  lua_pop(L, 1);
  if (lua_getfield(L, -1, "tolerance_db") != LUA_TNIL) {
    const Field field = sound.Key("tolerance_db");
    if (units) ThrowCaseError(field, "give the tolerance in units or in decibels, not both");
    const double decibels = Number(L, field, 0, 200);
    const SoundTolerance tolerance = ToleranceBelowFullScale(decibels);
    if (tolerance.units > kLargestSoundTolerance)
      ThrowCaseError(
          field, "0 dB is full scale itself: it would allow " + std::to_string(tolerance.units) +
                     " units, so nearly every sample passes and the check cannot fail; give how "
                     "far below full scale the differences must stay, as 60 (32 units)");
    spec->checks.soundTolerance = tolerance;
  }
  lua_pop(L, 1);
}

void ReadOutput(lua_State* L, CaseSpec* spec) {
  const Field output = Top("output");
  auto addLines = [&](const Field& field, const std::string& text) {
    std::istringstream lines(text);
    bool any = false;
    for (std::string line; std::getline(lines, line); any = true) {
      if (line.empty() || line == "\r")
        ThrowCaseError(field,
                       "an empty line to look for matches any output, so the check cannot fail");
      spec->checks.output.push_back(line);
    }
    if (!any)
      ThrowCaseError(field,
                     "an empty line to look for matches any output, so the check cannot fail");
  };
  if (lua_type(L, -1) == LUA_TSTRING) {
    addLines(output, String(L, output));
    return;
  }
  if (!lua_istable(L, -1))
    ThrowCaseError(output, "a line or a list of lines was expected, not " + Shown(L));
  lua_Integer count = luaL_len(L, -1);
  if (count == 0) ThrowCaseError(output, "an empty list of lines checks nothing");
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_geti(L, -1, i);
    addLines(output.Item(i), String(L, output.Item(i)));
    lua_pop(L, 1);
  }
}

void ReadArgs(lua_State* L, CaseSpec* spec) {
  const Field args = Top("args");
  if (!lua_istable(L, -1))
    ThrowCaseError(args, "a list of the script's arguments was expected, not " + Shown(L));
  lua_Integer count = luaL_len(L, -1);
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_geti(L, -1, i);
    if (lua_type(L, -1) == LUA_TNUMBER) lua_tostring(L, -1);  // the number as Lua writes it
    if (lua_type(L, -1) != LUA_TSTRING)
      ThrowCaseError(args.Item(i), "a string or a number was expected, not " + Shown(L));
    spec->args.push_back(String(L, args.Item(i)));
    lua_pop(L, 1);
  }
}

// A file named from the case file's folder, which must be there.
std::string ExistingFile(lua_State* L, const CaseSpec& spec, const Field& field) {
  std::string name = String(L, field);
  if (name.empty()) ThrowCaseError(field, "a file's name was expected, not an empty string");
  std::string path = FromCaseFolder(spec.file, name);
  if (!IsRegularFile(path)) ThrowCaseError(field, path + " is no file");
  return path;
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
      throw CaseError{{lua_type(L, -2) == LUA_TSTRING ? key : std::string()},
                      "unknown field '" + key +
                          "' (a case has script, args, replay, fixed_dt, seed, passes, "
                          "timeout, frames, sound, output, trace and skip)"};
    }
  }
  auto field = [&](const char* name) { return lua_getfield(L, -1, name) != LUA_TNIL; };
  if (!field("script")) throw CaseError{{}, "the case names no script (script = \"game.lua\")"};
  spec->script = ExistingFile(L, *spec, Top("script"));
  lua_pop(L, 1);
  if (field("args")) ReadArgs(L, spec);
  lua_pop(L, 1);
  if (field("replay")) spec->replay = ExistingFile(L, *spec, Top("replay"));
  lua_pop(L, 1);
  if (field("fixed_dt")) spec->fixedDt = Number(L, Top("fixed_dt"), 1e-6, kLongestDt);
  lua_pop(L, 1);
  if (field("seed")) spec->seed = WholeNumber(L, Top("seed"), INT64_MIN / 2, INT64_MAX / 2);
  lua_pop(L, 1);
  if (field("passes")) spec->passes = WholeNumber(L, Top("passes"), 0, int64_t{1} << 40);
  lua_pop(L, 1);
  if (field("timeout")) spec->timeout = Number(L, Top("timeout"), 0.001, 86400);
  lua_pop(L, 1);
  if (field("frames")) ReadFrames(L, spec);
  lua_pop(L, 1);
  if (field("sound")) ReadSound(L, spec);
  lua_pop(L, 1);
  if (field("output")) ReadOutput(L, spec);
  lua_pop(L, 1);
  if (field("trace")) {
    if (!lua_isboolean(L, -1))
      ThrowCaseError(Top("trace"), "true or false was expected, not " + Shown(L));
    spec->checks.trace = lua_toboolean(L, -1);
  }
  lua_pop(L, 1);
  if (field("skip")) {
    if (lua_isboolean(L, -1)) {
      spec->skip = lua_toboolean(L, -1) ? "skipped" : "";
    } else {
      spec->skip = String(L, Top("skip"));
      if (spec->skip.empty())
        ThrowCaseError(
            Top("skip"),
            "an empty reason would run the case; say why it is skipped, or give false to run it");
    }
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
  if (!in || !IsRegularFile(path)) {
    *error = path + ": cannot be read";
    return false;
  }
  // A case file is a few lines: one past the size of any value it may return is no case file.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || static_cast<uint64_t>(size) > kCaseValueBytes) {
    *error = path + ": is over " + std::to_string(kCaseValueBytes >> 20) +
             " MiB, too large for a case file";
    return false;
  }
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), size);
  text.resize(static_cast<size_t>(in.gcount()));
  Reader reader(path, text);

  // The chunk runs in a process of its own; its value comes back into a state that runs nothing.
  std::unique_ptr<lua_State, CloseState> state(luaL_newstate());
  lua_State* L = state.get();
  if (L == nullptr) {
    *error = path + ": out of memory";
    return false;
  }
  if (!RunCaseChunk(L, path, text, error)) return false;
  if (!lua_istable(L, -1)) {
    *error = path + ": returns " + std::string(luaL_typename(L, -1)) +
             ", not the case's table (return { script = \"game.lua\", ... })";
    return false;
  }
  try {
    ReadFields(L, spec);
  } catch (const CaseError& problem) {
    *error = reader.Where(problem.needles) + ": " + problem.message;
    return false;
  }
  spec->checks.caseRun = true;
  spec->checks.goldens = spec->goldens;
  return true;
}

}  // namespace runner
