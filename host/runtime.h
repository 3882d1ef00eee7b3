// Host runtime services: error messages, time, host callbacks and the service hook of the main
// loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/host_api.h"

namespace host {

int32_t RegisterErrorMessage(const char* text);
void SetErrorArgument(const char* text);
void GetCurrentTime(TimeValue* now);
void SubtractTime(TimeValue* a, const TimeValue* b);
int32_t RegisterHostCallback(int32_t kind, HostCallbackFunc function, uintptr_t reserved);
int32_t ServiceHost(void* ctx, int32_t what, void* arg);

// The text of an error code: a registered message or one of the host's fixed texts.
std::string ErrorText(int32_t code);
// The text last given to SetErrorArgument (empty when none).
const std::string& ErrorArgument();
void ClearErrorArgument();

// The clock: real time by default; a manual clock only moves when a test advances it.
void UseManualClock(uint32_t seconds, uint32_t microseconds);
void AdvanceClock(uint32_t microseconds);

struct CallbackRecord {
  int32_t kind;
  HostCallbackFunc function;
};
const std::vector<CallbackRecord>& Callbacks();
// Calls every registered callback of `kind` with `value`, as the host does when the setting
// changes.
void NotifyCallbacks(int32_t kind, uint32_t value);

struct ServiceRecord {
  size_t calls;
  void* lastCtx;
  int32_t lastWhat;
};
const ServiceRecord& ServiceCalls();
// The result ServiceHost gives from now on.
void SetServiceResult(int32_t result);

}  // namespace host
