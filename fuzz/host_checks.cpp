/*
 * Compares two snapshots of the host's resource counts and SDL windows, one from before an input
 * and one from after it, and ends the process when they differ. The caller holds the first
 * snapshot, so it has to be taken before the input makes anything and checked once all of that is
 * closed. Tracing and the single-condition check also write to stderr but need no snapshot.
 */
#include "fuzz/host_checks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/bitmaps.h"
#include "host/events.h"
#include "host/memory.h"
#include "host/services.h"
#include "tests/support/window_census.h"

namespace fuzz {
namespace {

test::WindowCensus census;

}  // namespace

HostMark MarkHost() {
  host::MemoryStats memory = host::Memory();
  host::HostBitmapStats bitmaps = host::HostBitmapCounts();
  return {memory.liveBlocks, memory.liveBytes,          bitmaps.openLocks,
          bitmaps.openReads, host::Texts().liveStrings, census.Take()};
}

void CheckHost(const HostMark& before) {
  HostMark now = MarkHost();
  host::MemoryStats memory = host::Memory();
  host::HostBitmapStats bitmaps = host::HostBitmapCounts();
  host::TextStats texts = host::Texts();
  bool failed = false;
  // Only notes a failure, so every mismatch is printed before the abort at the end.
  auto report = [&failed](bool bad, const char* text, size_t was, size_t is) {
    if (!bad) return;
    std::fprintf(stderr, "fuzz: %s (before %zu, after %zu)\n", text, was, is);
    failed = true;
  };
  // A fall fails as well as a rise: going from 5 blocks to 4 means something older than the mark
  // was freed.
  report(now.liveBlocks != before.liveBlocks, "host memory blocks left behind", before.liveBlocks,
         now.liveBlocks);
  report(now.liveBytes != before.liveBytes, "host memory bytes left behind", before.liveBytes,
         now.liveBytes);
  report(memory.badFrees != 0, "frees of blocks the host never gave out", 0, memory.badFrees);
  report(now.openLocks != before.openLocks, "host bitmap locks left open", before.openLocks,
         now.openLocks);
  report(bitmaps.badUnlocks != 0, "unlocks of handles that were not locked", 0, bitmaps.badUnlocks);
  report(now.openReads != before.openReads, "read-back blocks not given back", before.openReads,
         now.openReads);
  report(bitmaps.badPixelFrees != 0, "read-back frees of unknown blocks", 0, bitmaps.badPixelFrees);
  report(now.liveStrings != before.liveStrings, "converted texts not given back",
         before.liveStrings, now.liveStrings);
  report(texts.badFrees != 0, "releases of texts never converted", 0, texts.badFrees);
  // Compares the sets, not their sizes: {1, 2} becoming {1, 3} fails, though the message shows 2
  // before and 2 after.
  report(now.windows != before.windows, "SDL windows differ", before.windows.size(),
         now.windows.size());
  if (failed) std::abort();
}

void Trace(const char* format, ...) {
  // Looked up at the first call only, so setting the variable later in the process changes
  // nothing.
  static const bool enabled = std::getenv("FUZZ_TRACE") != nullptr;
  if (!enabled) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

}  // namespace fuzz
