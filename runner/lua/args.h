// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Argument checks of the `tarnwick` functions. Every message names the function as scripts call
// it ("tarnwick.open_display") and the argument by its position in the call, or the option by
// its key: "bad argument #1 to 'tarnwick.open_display' (unknown option 'widht'; known: ...)".
//
// The checks raise Lua errors, which leave the function through longjmp: callers keep no object
// with a destructor alive across them.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runner/media/transform.h"

namespace runner {

// Sets t[name] = value on the table on top of the stack, for the tables functions return.
void SetInteger(lua_State* L, const char* name, lua_Integer value);
void SetBoolean(lua_State* L, const char* name, bool value);

// The name messages give the running C function ("tarnwick.size").
const char* FunctionName(lua_State* L);

// "bad argument #arg to '<function>' (<message>)"; never returns.
[[noreturn]] void ArgError(lua_State* L, int arg, const char* format, ...);
// "bad argument #arg to '<function>' (<expected> expected, got <type of the argument>)".
[[noreturn]] void TypeError(lua_State* L, int arg, const char* expected);
// An error of the running function that no single argument caused: "<function>: <message>".
[[noreturn]] void FunctionError(lua_State* L, const char* format, ...);

// The type name messages give a value: Lua's, or the kind of a host object ("display",
// "brush", "bitmap", "sound", "channel").
const char* ValueTypeName(lua_State* L, int index);

lua_Number ArgNumber(lua_State* L, int arg);
// A number that is neither infinite nor NaN.
lua_Number ArgFinite(lua_State* L, int arg);
// A number truncated toward zero into 32 bits (NaN is 0, the ends clamp).
int32_t ArgInt(lua_State* L, int arg);
// A colour 0xAARRGGBB: the number's low 32 bits.
uint32_t ArgColour(lua_State* L, int arg);
const char* ArgString(lua_State* L, int arg, size_t* length = nullptr);
bool ArgBoolean(lua_State* L, int arg);
void ArgFunction(lua_State* L, int arg);
bool ArgOmitted(lua_State* L, int arg);

// A coordinate, offset or length in pixels (media/transform.h: fractions cut, the ends saturate),
// NaN refused.
int32_t ArgCoordinate(lua_State* L, int arg);
// A position kept with its fraction, for drawing that rounds it later: within the same range.
double ArgPosition(lua_State* L, int arg);

// A side of a picture: a whole number of pixels from 1 to kMaxSide (fractions are cut).
int32_t ArgSide(lua_State* L, int arg);

uint32_t ToColour(lua_Number value);

// One of `names`, as Lua's luaL_checkoption reads it: the index of the string at `arg` among the
// names, or the error "unknown <what> '<string>' (<names>)".
int ArgChoice(lua_State* L, int arg, const char* what, const char* const* names, size_t count);
template <size_t N>
int ArgChoice(lua_State* L, int arg, const char* what, const char* const (&names)[N]) {
  return ArgChoice(L, arg, what, names, N);
}

// An options table argument, read in one pass: every key must be one of `known`, in which case
// its value is kept for the getters; any other key is an error that lists the known ones. An
// omitted or nil argument has no options. Getters raise an error naming the option when its
// value has the wrong type; a missing option gives the fallback.
//
// Values are kept as the table holds them: strings stay valid while the table does.
class Options {
 public:
  static constexpr size_t kMaxKeys = 24;

  template <size_t N>
  Options(lua_State* L, int arg, const char* const (&known)[N]) : Options(L, arg, known, N) {
    static_assert(N <= kMaxKeys, "more option names than Options holds");
  }

  bool Given() const { return given_; }
  bool Has(const char* key) const;
  lua_Number Number(const char* key, lua_Number fallback) const;
  lua_Number Finite(const char* key, lua_Number fallback) const;
  int32_t Int(const char* key, int32_t fallback) const;
  // A coordinate, offset or length, as ArgCoordinate; a missing option gives the fallback as it is.
  int32_t Coordinate(const char* key, int32_t fallback) const;
  // A side of a picture, as ArgSide.
  int32_t Side(const char* key, int32_t fallback) const;
  uint32_t Colour(const char* key, uint32_t fallback) const;
  bool Boolean(const char* key, bool fallback) const;
  const char* String(const char* key, const char* fallback) const;
  // A string option that is one of `names`: its index, or `fallback` when missing; an error
  // "option '<key>': unknown <what> '<string>' (<names>)" otherwise.
  template <size_t N>
  int Choice(const char* key, const char* what, const char* const (&names)[N], int fallback) const {
    return Choice(key, what, names, N, fallback);
  }
  int Choice(const char* key, const char* what, const char* const* names, size_t count,
             int fallback) const;
  // Pushes a function option (nil when missing) and returns whether there was one.
  bool PushFunction(const char* key) const;
  // Pushes a table option (nil when missing) and returns whether there was one.
  bool PushTable(const char* key) const;

  // An error about one option: "bad argument #arg to '<function>' (option '<key>': ...)".
  [[noreturn]] void Error(const char* key, const char* format, ...) const;

 private:
  struct Value {
    int type = LUA_TNIL;
    lua_Number number = 0;
    bool boolean = false;
    const char* string = nullptr;
  };
  Options(lua_State* L, int arg, const char* const* known, size_t count);
  int Find(const char* key) const;
  const Value* Present(const char* key) const;
  [[noreturn]] void Expected(const char* key, const char* expected, int type) const;

  lua_State* L_;
  int arg_;
  bool given_ = false;
  int count_ = 0;  // the known keys
  const char* keys_[kMaxKeys] = {};
  Value values_[kMaxKeys];
};

}  // namespace runner
