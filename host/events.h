// Host services of the display side: the event queue behind PostEvent, display refresh and
// scaling answers, and text conversion and decoding.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"

namespace host {

int32_t PostEvent(void* hostDisplay, int32_t type, const HostEventRecord* record,
                  uintptr_t reserved);
char* ConvertString(const char* text, int32_t from, int32_t to, uintptr_t reserved);
void FreeString(char* text);
int32_t RefreshDisplay(void* display, int32_t a, int32_t b);
int32_t GetDisplayScaling(void* display, const TagItem* tags);
int32_t CountChars(const char* text);
uint32_t DecodeNextChar(const char* text, int32_t* offset);

}  // namespace host
