// The operating system's library service, as the plug-in and the host use it: shared libraries
// opened by name, and the task's signal word. One instance serves the whole process, so the host
// and the plug-in see the same signal bits.
#pragma once

#include <cstdint>

#define OS_API extern "C" __attribute__((visibility("default")))

// Opens a library by name; any version up to the one available (1) opens. Null when the name is
// unknown or the library is refused.
OS_API void* OpenLibrary(const char* name, uint32_t version);
OS_API void CloseLibrary(void* library);
// Sets the bits of `mask` in the task's signal word to those of `newSignals` and returns the word
// as it was before. SetSignal(0, 0) reads the word.
OS_API uint32_t SetSignal(uint32_t newSignals, uint32_t mask);

// Test controls: refuse (or allow again) the library of that name; how often it is open now.
OS_API void OsRefuseLibrary(const char* name, int refused);
OS_API int OsOpenCount(const char* name);

// The signal bit Ctrl-C raises.
constexpr uint32_t kSignalBreak = 0x1000;
