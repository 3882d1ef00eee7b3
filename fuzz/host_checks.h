// Checks every fuzzer makes: that an input leaves the host as it found it, and tracing of what an
// input does. They use only the stand-in host and SDL, so fuzzers that load the plug-in as a file
// use them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

namespace fuzz {

// What an input must leave as it found it: host memory, host bitmap locks and read-back blocks,
// converted texts, and the SDL windows that exist.
struct HostMark {
  size_t liveBlocks;
  size_t liveBytes;
  size_t openLocks;
  size_t openReads;
  size_t liveStrings;
  std::set<uint32_t> windows;
};

HostMark MarkHost();
// Aborts (so that the fuzzer keeps the input) when the host differs from `before`, or any bad
// free, unlock or string release has happened since the process started.
void CheckHost(const HostMark& before);
// With FUZZ_TRACE set in the environment, prints what an input does (printf format), so that a
// kept input can be read step by step when it is replayed.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Aborts with `what` when `condition` is false.
void Require(bool condition, const char* what);

}  // namespace fuzz
