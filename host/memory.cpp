/*
 * Wraps malloc, calloc and free in bookkeeping and can make chosen allocations fail. AllocMem and
 * AllocMemZeroed go through Allocate, which records a block with its requested size; FreeMem looks
 * the block up there and releases only what it finds. The counters and the failure settings share
 * one mutex.
 */
#include "host/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace host {
namespace {

// Allocations can come from the host thread while SDL's audio thread runs; one mutex guards the
// accounting.
std::mutex mutex;
std::unordered_map<void*, size_t> liveBlocks;
size_t liveBytes = 0;
size_t allocations = 0;
size_t badFrees = 0;
// Calls left until the planned failure, 0 when none is planned. From 3, two calls count down and
// the third reaches 0 and fails.
size_t failAt = 0;
bool failFrom = false;

void* Allocate(size_t size, bool zeroed) {
  std::lock_guard<std::mutex> lock(mutex);
  ++allocations;
  if (failAt != 0) {
    if (--failAt == 0) {
      // Back to 1, so the next call fails as well.
      if (failFrom) failAt = 1;
      return nullptr;
    }
  }
  // An empty block is still a distinct block the caller must give back.
  void* block = zeroed ? std::calloc(1, size == 0 ? 1 : size) : std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  liveBlocks[block] = size;
  liveBytes += size;
  return block;
}

}  // namespace

void* AllocMem(size_t size) {
  return Allocate(size, false);
}

void* AllocMemZeroed(size_t count, size_t size) {
  // Dividing avoids forming a product that could wrap to a small size; the first test keeps zero
  // out of the divisor.
  if (size != 0 && count > SIZE_MAX / size) {
    std::lock_guard<std::mutex> lock(mutex);
    ++allocations;
    return nullptr;
  }
  return Allocate(count * size, true);
}

void FreeMem(void* block) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = liveBlocks.find(block);
  if (it == liveBlocks.end()) {
    ++badFrees;
    std::fprintf(stderr, "host: FreeMem of a block that is not allocated (%p)\n", block);
    return;
  }
  liveBytes -= it->second;
  liveBlocks.erase(it);
  std::free(block);
}

int32_t CompareStrings(const char* a, const char* b) {
  // Two nulls are equal; one null gives 1, whichever side it is on.
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  return std::strcmp(a, b);
}

MemoryStats Memory() {
  std::lock_guard<std::mutex> lock(mutex);
  return {liveBlocks.size(), liveBytes, allocations, badFrees};
}

void FailAllocationAt(size_t n) {
  std::lock_guard<std::mutex> lock(mutex);
  failAt = n;
  failFrom = false;
}

void FailAllocationsFrom(size_t n) {
  std::lock_guard<std::mutex> lock(mutex);
  failAt = n;
  failFrom = n != 0;
}

}  // namespace host
