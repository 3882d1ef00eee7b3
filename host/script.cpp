#include "host/script.h"

#include <cstring>
#include <map>

#include "host/runtime.h"

namespace host {
namespace {

constexpr unsigned char kDisplayMarker[4] = {'D', 'I', 'S', 'P'};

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
  luaL_newmetatable(L, type);
  lua_setmetatable(L, -2);
}

int ErrorToString(lua_State* L) {
  lua_getfield(L, 1, "message");
  return 1;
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
  if (value == static_cast<double>(static_cast<lua_Number>(value)) &&
      lua_numbertointeger(value, &whole) && static_cast<double>(whole) == value)
    lua_pushinteger(Lua(state), whole);
  else
    lua_pushnumber(Lua(state), value);
}

void PushString(void* state, const char* text) {
  lua_pushstring(Lua(state), text);
}

void GetTable(void* state, int32_t index) {
  lua_gettable(Lua(state), index);
}

void RaiseError(void* state, int32_t code) {
  lua_State* L = Lua(state);
  PushHostError(L, code, ErrorArgument());
  ClearErrorArgument();
  lua_error(L);
}

const char* GetStringArg(void* state, int32_t index, size_t* length) {
  return luaL_checklstring(Lua(state), index, length);
}

double GetNumberArg(void* state, int32_t index) {
  return luaL_checknumber(Lua(state), index);
}

double GetOptNumberArg(void* state, int32_t index, double fallback) {
  return luaL_optnumber(Lua(state), index, fallback);
}

void CheckTableArg(void* state, int32_t index) {
  luaL_checktype(Lua(state), index, LUA_TTABLE);
}

void GetHandleArg(void* state, int32_t index, HostHandle* handle) {
  lua_State* L = Lua(state);
  *handle = {};
  void* object = luaL_testudata(L, index, kDisplayObjectType);
  if (object == nullptr) object = luaL_testudata(L, index, kBrushObjectType);
  if (object != nullptr) *handle = static_cast<ScriptObject*>(object)->handle;
}

void* FindDisplay(const HostHandle* handle, int32_t) {
  if (handle == nullptr || std::memcmp(handle->bytes, kDisplayMarker, 4) != 0) return nullptr;
  uint32_t id;
  std::memcpy(&id, handle->bytes + 4, 4);
  auto it = displays.find(id);
  return it == displays.end() ? nullptr : it->second;
}

void PushDisplayObject(lua_State* L, const HostHandle& handle) {
  PushObject(L, handle, kDisplayObjectType);
}

void PushBrushObject(lua_State* L, const HostHandle& handle) {
  PushObject(L, handle, kBrushObjectType);
}

HostHandle RegisterDisplay(DisplayRecord* display) {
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
  if (!argument.empty()) message += " (" + argument + ")";
  lua_createtable(L, 0, 3);
  lua_pushinteger(L, code);
  lua_setfield(L, -2, "code");
  if (!argument.empty()) {
    lua_pushstring(L, argument.c_str());
    lua_setfield(L, -2, "argument");
  }
  luaL_where(L, 1);
  lua_pushstring(L, message.c_str());
  lua_concat(L, 2);
  lua_setfield(L, -2, "message");
  if (luaL_newmetatable(L, kErrorObjectType)) {
    lua_pushcfunction(L, &ErrorToString);
    lua_setfield(L, -2, "__tostring");
  }
  lua_setmetatable(L, -2);
}

}  // namespace host
