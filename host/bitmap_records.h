// What the host's bitmap and raw drawing services keep about their calls (the open locks and
// reads, counts, records of the calls), and the switches the test controls set; shared by
// bitmaps.cpp, raw_drawing.cpp and the controls in bitmap_controls.cpp.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "host/bitmap_controls.h"

namespace host {

struct BitmapRecords {
  std::set<void*> openLocks;
  std::set<void*> openReads;
  size_t lockCount = 0;
  size_t badUnlocks = 0;
  size_t readCount = 0;
  size_t badPixelFrees = 0;
  bool failLocks = false;
  bool failReads = false;
  bool honourHeight = true;
  bool recordCalls = false;
  std::vector<ReadCall> readCalls;
  std::vector<RawCall> rawCalls;
  RawBuffer lastRawBuffer;
};

// The one record of the process's services.
BitmapRecords& Records();

}  // namespace host
