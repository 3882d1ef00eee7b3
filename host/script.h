// Script services over a Lua 5.4 state (the script state is the lua_State), and the lookup of
// displays for scripts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/host_api.h"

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

}  // namespace host
