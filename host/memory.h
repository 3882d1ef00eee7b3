// Host memory with accounting, so that tests can prove the plug-in gives back all it took.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

void* AllocMem(size_t size);
void* AllocMemZeroed(size_t count, size_t size);
void FreeMem(void* block);
int32_t CompareStrings(const char* a, const char* b);

struct MemoryStats {
  size_t liveBlocks;
  size_t liveBytes;
  size_t allocations;  // calls of AllocMem and AllocMemZeroed so far, failed ones included
  size_t badFrees;     // frees of blocks that are not live (double or unknown)
};

MemoryStats Memory();
// Makes the n-th allocation call from now fail (1 = the next one); 0 switches this off.
void FailAllocationAt(size_t n);
// Makes every allocation call from the n-th one on fail; 0 switches this off.
void FailAllocationsFrom(size_t n);

}  // namespace host
