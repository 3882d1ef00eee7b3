#include "host/events.h"

#include "host/not_ready.h"

namespace host {

int32_t PostEvent(void*, int32_t, const HostEventRecord*, uintptr_t) {
  HOST_NOT_READY("PostEvent");
}
char* ConvertString(const char*, int32_t, int32_t, uintptr_t) {
  HOST_NOT_READY("ConvertString");
}
void FreeString(char*) {
  HOST_NOT_READY("FreeString");
}
int32_t RefreshDisplay(void*, int32_t, int32_t) {
  HOST_NOT_READY("RefreshDisplay");
}
int32_t GetDisplayScaling(void*, const TagItem*) {
  HOST_NOT_READY("GetDisplayScaling");
}
int32_t CountChars(const char*) {
  HOST_NOT_READY("CountChars");
}
uint32_t DecodeNextChar(const char*, int32_t*) {
  HOST_NOT_READY("DecodeNextChar");
}

}  // namespace host
