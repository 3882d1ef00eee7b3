#include "host/script.h"

#include "host/not_ready.h"

namespace host {

int32_t GetArgCount(void*) {
  HOST_NOT_READY("GetArgCount");
}
void SetStackTop(void*, int32_t) {
  HOST_NOT_READY("SetStackTop");
}
void PushValue(void*, int32_t) {
  HOST_NOT_READY("PushValue");
}
int32_t IsNumber(void*, int32_t) {
  HOST_NOT_READY("IsNumber");
}
int32_t GetType(void*, int32_t) {
  HOST_NOT_READY("GetType");
}
double ToNumber(void*, int32_t) {
  HOST_NOT_READY("ToNumber");
}
void PushNumber(void*, double) {
  HOST_NOT_READY("PushNumber");
}
void PushString(void*, const char*) {
  HOST_NOT_READY("PushString");
}
void GetTable(void*, int32_t) {
  HOST_NOT_READY("GetTable");
}
void RaiseError(void*, int32_t) {
  HOST_NOT_READY("RaiseError");
}
const char* GetStringArg(void*, int32_t, size_t*) {
  HOST_NOT_READY("GetStringArg");
}
double GetNumberArg(void*, int32_t) {
  HOST_NOT_READY("GetNumberArg");
}
double GetOptNumberArg(void*, int32_t, double) {
  HOST_NOT_READY("GetOptNumberArg");
}
void CheckTableArg(void*, int32_t) {
  HOST_NOT_READY("CheckTableArg");
}
void GetHandleArg(void*, int32_t, HostHandle*) {
  HOST_NOT_READY("GetHandleArg");
}
void* FindDisplay(const HostHandle*, int32_t) {
  HOST_NOT_READY("FindDisplay");
}

}  // namespace host
