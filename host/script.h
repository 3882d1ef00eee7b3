// Script services over a Lua 5.4 state (the script state is the lua_State), the lookup of
// displays for scripts, and the script objects through which a script names displays and
// brushes.
//
// Script objects: a display or a brush (video bitmap) the host gives a script is a full userdata
// holding the object's 8-byte handle, with the metatable registered under kDisplayObjectType or
// kBrushObjectType. GetHandleArg copies that handle; any other value (a number, nil, a table, a
// foreign userdata) gives the all-zero handle, which names nothing, so the plug-in's lookups
// yield null for it. A display's handle comes from RegisterDisplay ("DISP" and a serial number),
// a brush's from RegisterVideoBitmap in host/bitmaps.h ("VBMP" and a serial number); FindDisplay
// answers only for displays registered and not yet unregistered, so a script object of a closed
// display resolves to nothing even when a new display reuses the record's address.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugin/host_api.h"

struct DisplayRecord;

namespace host {

int32_t GetArgCount(void* state);
void SetStackTop(void* state, int32_t index);
void PushValue(void* state, int32_t index);
int32_t IsNumber(void* state, int32_t index);
int32_t GetType(void* state, int32_t index);
double ToNumber(void* state, int32_t index);
void PushNumber(void* state, double value);
void PushString(void* state, const char* text);
void GetTable(void* state, int32_t index);
void RaiseError(void* state, int32_t code);
const char* GetStringArg(void* state, int32_t index, size_t* length);
double GetNumberArg(void* state, int32_t index);
double GetOptNumberArg(void* state, int32_t index, double fallback);
void CheckTableArg(void* state, int32_t index);
void GetHandleArg(void* state, int32_t index, HostHandle* handle);
void* FindDisplay(const HostHandle* handle, int32_t reserved);

constexpr char kDisplayObjectType[] = "tarnwick.display";
constexpr char kBrushObjectType[] = "tarnwick.brush";
constexpr char kErrorObjectType[] = "tarnwick.error";

// The sdl command that is running, so that the argument services name it and its parameters in
// their messages: "bad argument #1 to 'sdl.RenderDrawLine' (display expected, got no value)".
// `parameters` are the names of the command's usage line, the first `required` of them not
// optional. While a command runs, the services also note which handle each argument gave and
// which lookups failed, so that a command refused with 1041 can be told about in words.
struct CommandContext {
  const char* name;               // "sdl.RenderDrawLine"
  const char* const* parameters;  // "display", "x1", ...
  int parameterCount;
  int required;
};
// Makes `context` the running command (null: none) and forgets the notes of the last one;
// returns the context that ran before.
const CommandContext* EnterCommand(const CommandContext* context);
// Raises the argument error that explains a refusal with 1041 of the running command; returns
// when its notes explain nothing.
void RaiseHandleProblem(lua_State* L);
// Noted by the lookups (FindDisplay, FindVideoBitmap) when `handle` names no live object of the
// kind they look for ("display", "brush").
void NoteFailedLookup(const HostHandle* handle, const char* expected);

// The handle a display or brush object carries: its userdata holds the handle's 8 bytes first.
inline HostHandle ObjectHandle(const void* object) {
  HostHandle handle;
  std::memcpy(&handle, object, sizeof handle);
  return handle;
}

// Pushes a new script object carrying `handle`.
void PushDisplayObject(lua_State* L, const HostHandle& handle);
void PushBrushObject(lua_State* L, const HostHandle& handle);

// Makes `display` known to FindDisplay under a new handle, as the host does for a display it
// opened; unregistering forgets every handle of it.
HostHandle RegisterDisplay(DisplayRecord* display);
void UnregisterDisplay(DisplayRecord* display);

// A plug-in error reaches a script as a Lua error whose value is a table with the fields `code`
// (the host error code), `argument` (the text given to SetErrorArgument, or nil) and `message`
// ("<chunk>:<line>: <host text for the code>[ (<argument>)]"); its metatable kErrorObjectType
// turns it into the message with tostring. PushHostError pushes such a value; the caller raises
// it with lua_error.
void PushHostError(lua_State* L, int32_t code, const std::string& argument);
// The same with a message of its own in place of the host's text for the code.
void PushErrorObject(lua_State* L, int32_t code, const std::string& argument, const char* message);

}  // namespace host
