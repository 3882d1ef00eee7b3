/*
 * Gives the plug-in its script access on top of the Lua C API: stack values, argument checks, host
 * objects and errors. While a command context is set, GetHandleArg notes the handle each argument
 * gave, and the first failed lookup is kept. RaiseHandleProblem can then match the two and name
 * the argument responsible. EnterCommand starts with empty notes and returns the former context,
 * so that the caller can put it back. Displays are found through an id packed into their handle,
 * and errors with a code reach scripts as tables.
 */
#include "host/script.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "host/runtime.h"

namespace host {
namespace {

constexpr unsigned char kDisplayMarker[4] = {'D', 'I', 'S', 'P'};

// The map does not own the records: unregistering drops the entry and leaves the display itself
// alone.
std::map<uint32_t, DisplayRecord*> displays;
uint32_t nextDisplayId = 1;

lua_State* Lua(void* state) {
  return static_cast<lua_State*>(state);
}

// A script object's payload: the handle the host gave the object.
struct ScriptObject {
  HostHandle handle;
};

void PushObject(lua_State* L, const HostHandle& handle, const char* type) {
  auto* object = static_cast<ScriptObject*>(lua_newuserdatauv(L, sizeof(ScriptObject), 0));
  object->handle = handle;
  // The metatable is pushed whether it is new or already exists, so the userdata is at -2 either
  // way.
  luaL_newmetatable(L, type);
  lua_setmetatable(L, -2);
}

int ErrorToString(lua_State* L) {
  lua_getfield(L, 1, "message");
  return 1;
}

// ---- Messages of the running sdl command -------------------------------------------------------

const CommandContext* command = nullptr;

// Which handle each argument gave the plug-in, and what the argument was: "display" or "brush"
// for a host object, else the value's type.
struct HandleNote {
  int32_t index;
  HostHandle handle;
  const char* kind;
};
// Handles past this number are not noted, so a failed lookup of one cannot be traced to its
// argument.
constexpr int kMaxHandleNotes = 16;
HandleNote handleNotes[kMaxHandleNotes];
int handleNoteCount = 0;

struct FailedLookup {
  bool present;
  HostHandle handle;
  const char* expected;
};
FailedLookup failedLookup = {};

// The host's own types are tested first, because Lua's type name for both would be just
// "userdata".
const char* KindOf(lua_State* L, int index) {
  if (luaL_testudata(L, index, kDisplayObjectType) != nullptr) return "display";
  if (luaL_testudata(L, index, kBrushObjectType) != nullptr) return "brush";
  if (lua_type(L, index) == LUA_TNONE) return "no value";
  return luaL_typename(L, index);
}

// Arguments count from 1 and the array from 0, so index 1 reads parameters[0]. The result is null
// outside a command or past its last parameter.
const char* ParameterName(int32_t index) {
  if (command == nullptr || index < 1 || index > command->parameterCount) return nullptr;
  return command->parameters[index - 1];
}

// What a parameter of a usage line takes, by its name.
const char* ParameterKind(const char* name, const char* fallback) {
  if (name == nullptr) return fallback;
  if (std::strcmp(name, "display") == 0) return "display";
  if (std::strcmp(name, "tex") == 0) return "brush";
  if (std::strchr(name, '$') != nullptr) return "string";
  if (std::strcmp(name, "src") == 0 || std::strcmp(name, "dst") == 0 ||
      std::strcmp(name, "center") == 0)
    return "table";
  return fallback;
}

// "bad argument #index to '<command>' (<message>)", at the script's line.
[[noreturn]] void ArgumentError(lua_State* L, int32_t index, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // With no command set, Lua works out the function's name itself. Neither branch returns, which
  // the unreachable marks tell the compiler.
  if (command == nullptr) {
    luaL_argerror(L, index, text);
    __builtin_unreachable();
  }
  // The script position goes on the stack first, so that joining the two strings puts it before
  // the message.
  luaL_where(L, 1);
  lua_pushfstring(L, "bad argument #%d to '%s' (%s)", static_cast<int>(index), command->name, text);
  lua_concat(L, 2);
  lua_error(L);
  __builtin_unreachable();
}

// The same message as a host error of `code`, for the refusals of the plug-in it explains.
[[noreturn]] void CodedArgumentError(lua_State* L, int32_t code, int32_t index, const char* format,
                                     ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Needs a command to be set, as its name is read without a test; RaiseHandleProblem checks this
  // before calling.
  lua_pushfstring(L, "bad argument #%d to '%s' (%s)", static_cast<int>(index), command->name, text);
  // The formatted text stays on the stack during this call, which keeps the pointer to it valid.
  PushErrorObject(L, code, "", lua_tostring(L, -1));
  lua_error(L);
  __builtin_unreachable();
}

// An argument of the wrong type. When it is missing and arguments before it are missing too, the
// first missing one is named: the plug-in may read its arguments in another order.
[[noreturn]] void ExpectedError(lua_State* L, int32_t index, const char* expected) {
  int top = lua_gettop(L);
  // With one argument given and number 4 asked for, 4 is greater than 2, so argument 2 is
  // reported, with the kind its parameter name suggests.
  if (command != nullptr && lua_type(L, index) == LUA_TNONE && index > top + 1) {
    index = top + 1;
    expected = ParameterKind(ParameterName(index), "value");
  }
  const char* parameter = ParameterName(index);
  // The parameter's name is left out when it equals the expected kind, which avoids "display:
  // display expected".
  if (parameter != nullptr && std::strcmp(parameter, expected) != 0)
    ArgumentError(L, index, "%s: %s expected, got %s", parameter, expected, KindOf(L, index));
  ArgumentError(L, index, "%s expected, got %s", expected, KindOf(L, index));
}

}  // namespace

int32_t GetArgCount(void* state) {
  return lua_gettop(Lua(state));
}

void SetStackTop(void* state, int32_t index) {
  lua_settop(Lua(state), index);
}

void PushValue(void* state, int32_t index) {
  lua_pushvalue(Lua(state), index);
}

int32_t IsNumber(void* state, int32_t index) {
  return lua_isnumber(Lua(state), index);
}

// Lua's own type numbers match the host's: 0 nil, 5 table. A missing argument counts as nil.
int32_t GetType(void* state, int32_t index) {
  int type = lua_type(Lua(state), index);
  return type == LUA_TNONE ? kScriptTypeNothing : type;
}

double ToNumber(void* state, int32_t index) {
  return lua_tonumber(Lua(state), index);
}

// Whole numbers become Lua integers, so scripts print 2 rather than 2.0.
void PushNumber(void* state, double value) {
  lua_Integer whole = 0;
  // The range test comes before the conversion, and comparing back finds lost fractions: 2.5
  // becomes 2, differs, and stays a float. NaN fails the first comparison.
  if (value == static_cast<double>(static_cast<lua_Number>(value)) &&
      lua_numbertointeger(value, &whole) && static_cast<double>(whole) == value)
    lua_pushinteger(Lua(state), whole);
  else
    lua_pushnumber(Lua(state), value);
}

void PushString(void* state, const char* text) {
  lua_pushstring(Lua(state), text);
}

// The key must be on top of the stack; the value found takes its place. A negative index has to
// count the key too.
void GetTable(void* state, int32_t index) {
  lua_gettable(Lua(state), index);
}

void RaiseError(void* state, int32_t code) {
  lua_State* L = Lua(state);
  PushHostError(L, code, ErrorArgument());
  // Cleared once the error object holds the text and before lua_error, which does not return;
  // otherwise a later error would show this argument.
  ClearErrorArgument();
  lua_error(L);
}

// Numbers are also accepted as strings, and numeric strings as numbers, as Lua itself does.
const char* GetStringArg(void* state, int32_t index, size_t* length) {
  lua_State* L = Lua(state);
  int type = lua_type(L, index);
  // The type is tested before lua_tolstring, which turns a number on the stack into a string in
  // place.
  if (type != LUA_TSTRING && type != LUA_TNUMBER) ExpectedError(L, index, "string");
  return lua_tolstring(L, index, length);
}

double GetNumberArg(void* state, int32_t index) {
  lua_State* L = Lua(state);
  int isNumber = 0;
  // The flag tells a real 0 from a value that cannot be converted, as both give 0.
  double value = lua_tonumberx(L, index, &isNumber);
  if (!isNumber) ExpectedError(L, index, "number");
  return value;
}

double GetOptNumberArg(void* state, int32_t index, double fallback) {
  // Only nil or a missing argument gives the fallback; a value of the wrong type still raises an
  // error.
  if (lua_isnoneornil(Lua(state), index)) return fallback;
  return GetNumberArg(state, index);
}

void CheckTableArg(void* state, int32_t index) {
  lua_State* L = Lua(state);
  if (lua_type(L, index) != LUA_TTABLE) ExpectedError(L, index, "table");
}

// Raises nothing when the argument is no host object: the handle is left zeroed and noted with the
// argument's kind, so that a later failed lookup can be explained.
void GetHandleArg(void* state, int32_t index, HostHandle* handle) {
  lua_State* L = Lua(state);
  *handle = {};
  void* object = luaL_testudata(L, index, kDisplayObjectType);
  if (object == nullptr) object = luaL_testudata(L, index, kBrushObjectType);
  if (object != nullptr) *handle = ObjectHandle(object);
  if (command != nullptr && handleNoteCount < kMaxHandleNotes)
    handleNotes[handleNoteCount++] = {index, *handle, KindOf(L, index)};
}

void* FindDisplay(const HostHandle* handle, int32_t) {
  void* display = nullptr;
  // Bytes 0 to 3 hold the marker and bytes 4 to 7 the id, as RegisterDisplay wrote them. A handle
  // without the marker is never looked up in the map.
  if (handle != nullptr && std::memcmp(handle->bytes, kDisplayMarker, 4) == 0) {
    uint32_t id;
    std::memcpy(&id, handle->bytes + 4, 4);
    auto it = displays.find(id);
    if (it != displays.end()) display = it->second;
  }
  if (display == nullptr) NoteFailedLookup(handle, "display");
  return display;
}

// There is one set of notes for all commands, so entering a nested command, or going back to the
// outer one, empties it.
const CommandContext* EnterCommand(const CommandContext* context) {
  const CommandContext* before = command;
  command = context;
  handleNoteCount = 0;
  failedLookup = {};
  return before;
}

void NoteFailedLookup(const HostHandle* handle, const char* expected) {
  // Only the first failure of a command is kept; later ones may just follow from it.
  if (command == nullptr || failedLookup.present) return;
  failedLookup = {true, handle != nullptr ? *handle : HostHandle{}, expected};
}

// Returns normally when no lookup failed or no noted argument gave that handle, so the caller must
// still handle its error. If two arguments gave the same bytes, the earlier note is named.
void RaiseHandleProblem(lua_State* L) {
  if (command == nullptr || !failedLookup.present) return;
  for (int i = 0; i < handleNoteCount; ++i) {
    const HandleNote& note = handleNotes[i];
    if (std::memcmp(note.handle.bytes, failedLookup.handle.bytes, sizeof note.handle.bytes) != 0)
      continue;
    // The right kind with a failed lookup means that the object's target is gone. A table passed
    // for a display instead gives "display expected, got table".
    if (std::strcmp(note.kind, failedLookup.expected) == 0)
      CodedArgumentError(L, kErrBadHandle, note.index, "the %s %s", note.kind,
                         std::strcmp(note.kind, "display") == 0 ? "is closed" : "was freed");
    CodedArgumentError(L, kErrBadHandle, note.index, "%s expected, got %s", failedLookup.expected,
                       note.kind);
  }
}

void PushDisplayObject(lua_State* L, const HostHandle& handle) {
  PushObject(L, handle, kDisplayObjectType);
}

void PushBrushObject(lua_State* L, const HostHandle& handle) {
  PushObject(L, handle, kBrushObjectType);
}

HostHandle RegisterDisplay(DisplayRecord* display) {
  // Ids count up from 1 and are not handed out again on unregistering, so the handle of a closed
  // display does not find a newer one.
  uint32_t id = nextDisplayId++;
  displays[id] = display;
  HostHandle handle = {};
  std::memcpy(handle.bytes, kDisplayMarker, 4);
  std::memcpy(handle.bytes + 4, &id, 4);
  return handle;
}

void UnregisterDisplay(DisplayRecord* display) {
  std::erase_if(displays, [display](const auto& entry) { return entry.second == display; });
}

void PushHostError(lua_State* L, int32_t code, const std::string& argument) {
  std::string message = ErrorText(code);
  // The argument follows the text in brackets, and is also stored on its own by PushErrorObject.
  if (!argument.empty()) message += " (" + argument + ")";
  PushErrorObject(L, code, argument, message.c_str());
}

// Leaves one new table on the stack. The "argument" field is absent, not empty, when there is no
// argument.
void PushErrorObject(lua_State* L, int32_t code, const std::string& argument, const char* message) {
  lua_createtable(L, 0, 3);
  lua_pushinteger(L, code);
  lua_setfield(L, -2, "code");
  if (!argument.empty()) {
    lua_pushstring(L, argument.c_str());
    lua_setfield(L, -2, "argument");
  }
  luaL_where(L, 1);
  lua_pushstring(L, message);
  lua_concat(L, 2);
  lua_setfield(L, -2, "message");
  // True only the first time for this Lua state, so __tostring is set once; later calls just push
  // the existing metatable.
  if (luaL_newmetatable(L, kErrorObjectType)) {
    lua_pushcfunction(L, &ErrorToString);
    lua_setfield(L, -2, "__tostring");
  }
  lua_setmetatable(L, -2);
}

}  // namespace host
