// Test controls of the host's bitmap and raw drawing services: what they counted and recorded,
// and switches that make them fail or act as a host that knows fewer tags. Tests, fuzzers and
// benchmarks use them; the runner reads the raw services' last buffer to capture a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/adapters.h"

namespace host {

struct HostBitmapStats {
  size_t locks;          // successful LockHostBitMap calls
  size_t openLocks;      // locks not yet ended
  size_t badUnlocks;     // UnLockHostBitMap of a handle that is not an open lock
  size_t reads;          // blocks given out by ReadHostBitMap
  size_t openReads;      // blocks not yet given back with FreeHostPixels
  size_t badPixelFrees;  // FreeHostPixels of a block ReadHostBitMap did not give out
};
HostBitmapStats HostBitmapCounts();

// While set, LockHostBitMap (or ReadHostBitMap) fails with null.
void FailHostBitmapLocks(bool fail);
void FailHostBitmapReads(bool fail);

struct ReadCall {
  void* bitmap;
  void* mask;
  void* alpha;
  TagCopy tags;
};
const std::vector<ReadCall>& ReadCalls();

// One call of a raw drawing service: "RectFill" (x, y, width, height), "WritePixel" (x, y) or
// "Line" (x1, y1, x2, y2).
struct RawCall {
  std::string service;
  uint32_t* pixels;
  std::vector<int32_t> coordinates;
  uint32_t colour;
  int32_t one;
  TagCopy tags;
};
const std::vector<RawCall>& RawCalls();
// The pixel buffer the raw services were last handed, as its tags describe it (empty when the
// last call named no buffer the services can draw into). The host draws into such buffers, and
// so can read them: the runner captures single-buffered displays this way.
struct RawBuffer {
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
RawBuffer LastRawBuffer();
void ForgetRawBuffer();

// Whether ReadHostBitMap and the raw services keep a record of their calls in ReadCalls and
// RawCalls: off by default, so that a program that draws for long (the runner, a benchmark) keeps
// nothing per call; a test that looks at the calls switches it on.
void RecordHostCalls(bool record);
// Empties the records of ReadCalls and RawCalls.
void ForgetCalls();

// By default the raw services clip rows to the height of tag 3 and draw nothing without it.
// Switched off, they behave like a host that knows no tag 3: rows are clipped at 0 only.
void HonourRawHeightTag(bool honour);

}  // namespace host
