/*
 * Gives access to the one shared set of service records, through which callers read counts and
 * logs and set the switches.
 */
#include "host/bitmap_controls.h"

#include "host/bitmap_records.h"

namespace host {

// Built on first use, so it is ready even for a call made during static initialisation.
BitmapRecords& Records() {
  static BitmapRecords records;
  return records;
}

HostBitmapStats HostBitmapCounts() {
  const BitmapRecords& r = Records();
  return {r.lockCount, r.openLocks.size(), r.badUnlocks,
          r.readCount, r.openReads.size(), r.badPixelFrees};
}

void FailHostBitmapLocks(bool fail) {
  Records().failLocks = fail;
}
void FailHostBitmapReads(bool fail) {
  Records().failReads = fail;
}
const std::vector<ReadCall>& ReadCalls() {
  return Records().readCalls;
}
const std::vector<RawCall>& RawCalls() {
  return Records().rawCalls;
}
void RecordHostCalls(bool record) {
  Records().recordCalls = record;
}
// Empties only the two logs; the counters, open locks, open reads and last raw buffer stay.
void ForgetCalls() {
  Records().readCalls.clear();
  Records().rawCalls.clear();
}

RawBuffer LastRawBuffer() {
  return Records().lastRawBuffer;
}

void ForgetRawBuffer() {
  Records().lastRawBuffer = {};
}
void HonourRawHeightTag(bool honour) {
  Records().honourHeight = honour;
}

}  // namespace host
