// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
#include "runner/lua/args.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plugin/values.h"
#include "runner/lua/boundary.h"

namespace runner {
namespace {

// Reads the arguments of host functions called from Lua, one stack slot at a time or through an
// options table, and turns a bad value into a Lua error naming the function and the argument. The
// Arg functions test a slot and return a C++ value; failures go through ArgError, which formats
// the text and hands it to RaiseTop. Options records a table's entries in its constructor, and its
// getters work from that record. Function and table options are fetched from the Lua table again,
// so the argument must still be in its stack slot when they are pushed.
constexpr char kObjectPrefix[] = "tarnwick.";

// Messages are formatted into fixed buffers and pushed onto the Lua stack before anything is
// raised: lua_error leaves through longjmp, which would skip a std::string's destructor.
constexpr size_t kMessageSize = 1024;

// Raises the message on top of the stack, with the script's position in front.
[[noreturn]] void RaiseTop(lua_State* L) {
  // Level 1 is the caller of the running C function. The position lands above the message, so the
  // insert swaps the two before they are joined.
  luaL_where(L, 1);
  lua_insert(L, -2);
  lua_concat(L, 2);
  lua_error(L);
  // lua_error is declared to return int; this tells the compiler that control never comes back, as
  // [[noreturn]] promises.
  __builtin_unreachable();
}

// Expects an infinity or a NaN: a finite value would be named as one of the infinities.
const char* NonFinite(lua_Number value) {
  if (std::isnan(value)) return "nan";
  return value > 0 ? "inf" : "-inf";
}

}  // namespace

void SetInteger(lua_State* L, const char* name, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, name);
}

void SetBoolean(lua_State* L, const char* name, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, name);
}

const char* FunctionName(lua_State* L) {
  if (const char* name = BoundFunctionName(L)) return name;
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return "?";
  // Level 0 is the running function itself. Lua may know no name for it, for instance when it was
  // called from C, and the message then shows "?".
  lua_getinfo(L, "n", &ar);
  return ar.name != nullptr ? ar.name : "?";
}

void ArgError(lua_State* L, int arg, const char* format, ...) {
  char message[kMessageSize];
  va_list args;
  va_start(args, format);
  // vsnprintf takes conversions the callers use, such as %g and %zu, which lua_pushfstring does
  // not know. Text beyond 1023 characters is cut.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  lua_pushfstring(L, "bad argument #%d to '%s' (%s)", arg, FunctionName(L), message);
  RaiseTop(L);
}

void TypeError(lua_State* L, int arg, const char* expected) {
  ArgError(L, arg, "%s expected, got %s", expected, ValueTypeName(L, arg));
}

void FunctionError(lua_State* L, const char* format, ...) {
  char message[kMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  lua_pushfstring(L, "%s: %s", FunctionName(L), message);
  RaiseTop(L);
}

const char* ValueTypeName(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNONE) return "no value";
  if (luaL_getmetafield(L, index, "__name") == LUA_TSTRING) {
    const char* name = lua_tostring(L, -1);
    lua_pop(L, 1);  // the metatable still holds the string
    // A host object's name loses its prefix: "tarnwick.sound" is reported as "sound". sizeof
    // counts the terminating zero, hence the - 1.
    if (std::strncmp(name, kObjectPrefix, sizeof kObjectPrefix - 1) == 0)
      return name + sizeof kObjectPrefix - 1;
    return name;
  }
  return luaL_typename(L, index);
}

lua_Number ArgNumber(lua_State* L, int arg) {
  int isNumber = 0;
  // Lua's own conversion applies, so the string "12" is accepted as 12. Options::Number is
  // stricter and takes real numbers only.
  lua_Number value = lua_tonumberx(L, arg, &isNumber);
  if (!isNumber) TypeError(L, arg, "number");
  return value;
}

lua_Number ArgFinite(lua_State* L, int arg) {
  lua_Number value = ArgNumber(L, arg);
  if (!std::isfinite(value)) ArgError(L, arg, "finite number expected, got %s", NonFinite(value));
  return value;
}

int32_t ArgInt(lua_State* L, int arg) {
  return TruncToInt32(ArgNumber(L, arg));
}

double ArgPosition(lua_State* L, int arg) {
  lua_Number value = ArgNumber(L, arg);
  // A NaN would come out of std::clamp unchanged, so it is refused first. Infinities pass and end
  // up at the limits.
  if (std::isnan(value)) ArgError(L, arg, "number expected, got nan");
  return std::clamp<double>(value, -kMaxCoordinate, kMaxCoordinate);
}

int32_t ArgCoordinate(lua_State* L, int arg) {
  return ToCoordinate(ArgPosition(L, arg));
}

uint32_t ToColour(lua_Number value) {
  if (std::isnan(value)) return 0;
  // The clamp keeps the step to int64_t defined, and the step to uint32_t then takes the low 32
  // bits: -1 becomes 0xFFFFFFFF, and so does anything above 4294967295.
  return static_cast<uint32_t>(
      static_cast<int64_t>(std::clamp<lua_Number>(value, -4294967296.0, 4294967295.0)));
}

uint32_t ArgColour(lua_State* L, int arg) {
  return ToColour(ArgNumber(L, arg));
}

const char* ArgString(lua_State* L, int arg, size_t* length) {
  // Numbers are refused here because lua_tolstring would convert them to strings in place,
  // changing the caller's argument.
  if (lua_type(L, arg) != LUA_TSTRING) TypeError(L, arg, "string");
  return lua_tolstring(L, arg, length);
}

bool ArgBoolean(lua_State* L, int arg) {
  if (lua_type(L, arg) != LUA_TBOOLEAN) TypeError(L, arg, "boolean");
  return lua_toboolean(L, arg) != 0;
}

void ArgFunction(lua_State* L, int arg) {
  if (lua_type(L, arg) != LUA_TFUNCTION) TypeError(L, arg, "function");
}

bool ArgOmitted(lua_State* L, int arg) {
  return lua_isnoneornil(L, arg);
}

int32_t ArgSide(lua_State* L, int arg) {
  lua_Number value = ArgFinite(L, arg);
  // The range is tested before the fraction is cut: 1.9 gives 1, but 0.5 is refused.
  if (!(value >= 1 && value <= kMaxSide))
    ArgError(L, arg, "%g is out of range (1 to %d)", value, static_cast<int>(kMaxSide));
  return static_cast<int32_t>(value);
}

namespace {

// The names for a message: "a, b, c".
void PushNames(lua_State* L, const char* const* names, size_t count) {
  luaL_Buffer list;
  luaL_buffinit(L, &list);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) luaL_addstring(&list, ", ");
    luaL_addstring(&list, names[i]);
  }
  luaL_pushresult(&list);
}

int FindName(const char* value, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(names[i], value) == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace

int ArgChoice(lua_State* L, int arg, const char* what, const char* const* names, size_t count) {
  const char* value = ArgString(L, arg);
  int found = FindName(value, names, count);
  if (found >= 0) return found;
  // The list stays on the stack, which keeps the pointer passed to ArgError valid while the
  // message is formatted.
  PushNames(L, names, count);
  ArgError(L, arg, "unknown %s '%s' (%s)", what, value, lua_tostring(L, -1));
}

// ---- Options ------------------------------------------------------------------------------------

Options::Options(lua_State* L, int arg, const char* const* known, size_t count) : L_(L) {
  // Made absolute because the loop below and the Push getters move the top of the stack, which
  // would shift a negative index.
  arg_ = lua_absindex(L, arg);
  for (size_t i = 0; i < count; ++i) keys_[count_++] = known[i];
  if (lua_isnoneornil(L, arg_)) return;
  if (lua_type(L, arg_) != LUA_TTABLE) TypeError(L, arg_, "table of options");
  given_ = true;
  lua_pushnil(L);
  while (lua_next(L, arg_) != 0) {
    // The type is tested before lua_tostring, which would turn a number key into a string in place
    // and confuse the next lua_next.
    int slot = lua_type(L, -2) == LUA_TSTRING ? Find(lua_tostring(L, -2)) : -1;
    if (slot < 0) {
      PushNames(L, keys_, static_cast<size_t>(count_));
      if (lua_type(L, -3) == LUA_TSTRING)
        ArgError(L, arg_, "unknown option '%s'; known: %s", lua_tostring(L, -3),
                 lua_tostring(L, -1));
      ArgError(L, arg_, "option keys are names, not %s; known: %s", luaL_typename(L, -3),
               lua_tostring(L, -1));
    }
    Value& value = values_[slot];
    // Functions and tables leave just their type here; PushFunction and PushTable fetch the value
    // itself.
    value.type = lua_type(L, -1);
    if (value.type == LUA_TNUMBER) value.number = lua_tonumber(L, -1);
    if (value.type == LUA_TBOOLEAN) value.boolean = lua_toboolean(L, -1) != 0;
    if (value.type == LUA_TSTRING) value.string = lua_tostring(L, -1);
    // Drops the value and keeps the key, from which lua_next continues.
    lua_pop(L, 1);
  }
}

int Options::Find(const char* key) const {
  for (int i = 0; i < count_; ++i)
    if (std::strcmp(keys_[i], key) == 0) return i;
  return -1;
}

const Options::Value* Options::Present(const char* key) const {
  int slot = Find(key);
  // lua_next yields no nil values, so LUA_TNIL marks a slot the table did not fill; an option set
  // to false counts as present. A key absent from the constructor's list also reads as missing, so
  // getters must spell keys as listed there.
  if (slot < 0 || values_[slot].type == LUA_TNIL) return nullptr;
  return &values_[slot];
}

bool Options::Has(const char* key) const {
  return Present(key) != nullptr;
}

void Options::Error(const char* key, const char* format, ...) const {
  char message[kMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  ArgError(L_, arg_, "option '%s': %s", key, message);
}

void Options::Expected(const char* key, const char* expected, int type) const {
  // The stored type is all that is left of the value, so a host object is called "userdata" here,
  // unlike in TypeError.
  Error(key, "%s expected, got %s", expected, lua_typename(L_, type));
}

lua_Number Options::Number(const char* key, lua_Number fallback) const {
  const Value* value = Present(key);
  if (value == nullptr) return fallback;
  if (value->type != LUA_TNUMBER) Expected(key, "number", value->type);
  return value->number;
}

lua_Number Options::Finite(const char* key, lua_Number fallback) const {
  lua_Number value = Number(key, fallback);
  if (!std::isfinite(value)) Error(key, "finite number expected, got %s", NonFinite(value));
  return value;
}

int32_t Options::Int(const char* key, int32_t fallback) const {
  return TruncToInt32(Number(key, fallback));
}

int32_t Options::Coordinate(const char* key, int32_t fallback) const {
  if (!Has(key)) return fallback;
  lua_Number value = Number(key, 0);
  if (std::isnan(value)) Error(key, "number expected, got nan");
  return ToCoordinate(value);
}

int32_t Options::Side(const char* key, int32_t fallback) const {
  // The fallback goes through the same checks, so it has to be a valid side itself: a fallback of
  // 0 would raise the error.
  lua_Number value = Finite(key, fallback);
  if (!(value >= 1 && value <= kMaxSide))
    Error(key, "%g is out of range (1 to %d)", value, static_cast<int>(kMaxSide));
  return static_cast<int32_t>(value);
}

uint32_t Options::Colour(const char* key, uint32_t fallback) const {
  return Has(key) ? ToColour(Number(key, 0)) : fallback;
}

bool Options::Boolean(const char* key, bool fallback) const {
  const Value* value = Present(key);
  if (value == nullptr) return fallback;
  if (value->type != LUA_TBOOLEAN) Expected(key, "boolean", value->type);
  return value->boolean;
}

const char* Options::String(const char* key, const char* fallback) const {
  const Value* value = Present(key);
  if (value == nullptr) return fallback;
  if (value->type != LUA_TSTRING) Expected(key, "string", value->type);
  return value->string;
}

int Options::Choice(const char* key, const char* what, const char* const* names, size_t count,
                    int fallback) const {
  // Null can only mean a missing option. The fallback is returned unchecked, so callers may pass
  // -1 to tell "missing" from a real index.
  const char* value = String(key, nullptr);
  if (value == nullptr) return fallback;
  int found = FindName(value, names, count);
  if (found >= 0) return found;
  PushNames(L_, names, count);
  Error(key, "unknown %s '%s' (%s)", what, value, lua_tostring(L_, -1));
}

bool Options::PushFunction(const char* key) const {
  const Value* value = Present(key);
  if (value != nullptr && value->type != LUA_TFUNCTION) Expected(key, "function", value->type);
  // One value is pushed in either case, so the caller pops one whatever the result.
  if (value == nullptr) {
    lua_pushnil(L_);
    return false;
  }
  lua_getfield(L_, arg_, key);
  return true;
}

bool Options::PushTable(const char* key) const {
  const Value* value = Present(key);
  if (value != nullptr && value->type != LUA_TTABLE) Expected(key, "table", value->type);
  if (value == nullptr) {
    lua_pushnil(L_);
    return false;
  }
  lua_getfield(L_, arg_, key);
  return true;
}

}  // namespace runner
