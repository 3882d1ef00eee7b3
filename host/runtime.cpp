/*
 * Keeps the host's state in file-level variables, which the plug-in's calls change and the
 * embedding side reads or presets. Registering a message hands out an error code that is later
 * turned back into text, while the error's argument is held apart until cleared. Time comes from
 * the monotonic clock until a manual one is switched on. Callbacks and service calls are recorded
 * for later use or inspection.
 */
#include "host/runtime.h"

#include <time.h>

#include <map>

namespace host {
namespace {

constexpr int32_t kFirstRegisteredCode = 3000;

std::map<int32_t, std::string> registered;
int32_t nextCode = kFirstRegisteredCode;
std::string errorArgument;

bool manualClock = false;
TimeValue manualNow = {0, 0};

std::vector<CallbackRecord> callbacks;
ServiceRecord serviceRecord = {0, nullptr, 0};
int32_t serviceResult = 0;

const std::map<int32_t, std::string> kFixedTexts = {
    {kErrNoMemory, "Out of memory!"},
    {kErrQuit, "Quit requested."},
    {kErrBadHandle, "Object does not belong to this plugin!"},
    {kErrWrongMode, "Input device is in the wrong mode or the number is out of range!"},
    {kErrMissingField, "Table field missing or not a number!"},
    {kErrUnknownOption, "Unknown option!"},
    {kErrNoJoystick, "Cannot access joystick or trackball!"},
    {kErrPortNotOpened, "Cannot open input device at this port!"},
    {kErrBackBuffer, "Cannot create back buffer!"},
    {kErrNoMonitors, "No monitors or screen modes found!"},
};

}  // namespace

int32_t RegisterErrorMessage(const char* text) {
  // The first message gets 3000, the next 3001; the same text registered twice gets two codes.
  int32_t code = nextCode++;
  registered[code] = text != nullptr ? text : "";
  return code;
}

void SetErrorArgument(const char* text) {
  errorArgument = text != nullptr ? text : "";
}

void GetCurrentTime(TimeValue* now) {
  if (manualClock) {
    *now = manualNow;
    return;
  }
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  now->seconds = static_cast<uint32_t>(ts.tv_sec);
  // Nanoseconds are cut, not rounded: 1999 ns gives 1 microsecond.
  now->microseconds = static_cast<uint32_t>(ts.tv_nsec / 1000);
}

// Leaves the difference in `a`. The fields are unsigned, so `a` must not be earlier than `b`. For
// 5 s 200000 minus 3 s 700000, one second is borrowed and the result is 1 s 500000.
void SubtractTime(TimeValue* a, const TimeValue* b) {
  uint32_t seconds = a->seconds - b->seconds;
  if (a->microseconds < b->microseconds) {
    a->microseconds = a->microseconds + 1000000 - b->microseconds;
    --seconds;
  } else {
    a->microseconds -= b->microseconds;
  }
  a->seconds = seconds;
}

int32_t RegisterHostCallback(int32_t kind, HostCallbackFunc function, uintptr_t) {
  callbacks.push_back({kind, function});
  return 0;
}

int32_t ServiceHost(void* ctx, int32_t what, void*) {
  ++serviceRecord.calls;
  serviceRecord.lastCtx = ctx;
  serviceRecord.lastWhat = what;
  return serviceResult;
}

std::string ErrorText(int32_t code) {
  // Registered messages win over the fixed texts.
  if (auto it = registered.find(code); it != registered.end()) return it->second;
  if (auto it = kFixedTexts.find(code); it != kFixedTexts.end()) return it->second;
  return "Error " + std::to_string(code);
}

const std::string& ErrorArgument() {
  return errorArgument;
}

void ClearErrorArgument() {
  errorArgument.clear();
}

void UseManualClock(uint32_t seconds, uint32_t microseconds) {
  manualClock = true;
  manualNow = {seconds, microseconds};
}

void AdvanceClock(uint32_t microseconds) {
  // Microseconds past a full second carry over: 900000 plus 300000 gives 1 s and 200000.
  uint64_t total = uint64_t{manualNow.microseconds} + microseconds;
  manualNow.seconds += static_cast<uint32_t>(total / 1000000);
  manualNow.microseconds = static_cast<uint32_t>(total % 1000000);
}

const std::vector<CallbackRecord>& Callbacks() {
  return callbacks;
}

void NotifyCallbacks(int32_t kind, uint32_t value) {
  // A callback must not register another one here, since growing the vector would invalidate the
  // loop's iterators.
  for (const CallbackRecord& record : callbacks)
    if (record.kind == kind && record.function != nullptr) record.function(value);
}

const ServiceRecord& ServiceCalls() {
  return serviceRecord;
}

void SetServiceResult(int32_t result) {
  serviceResult = result;
}

}  // namespace host
