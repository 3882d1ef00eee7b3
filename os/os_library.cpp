/*
 * Serves a fixed table of named libraries and one shared signal word. OpenLibrary finds an entry
 * by name and returns its address as the handle, which CloseLibrary matches against the table
 * before lowering the count. The counts, refusal flags and signal word are atomics, so single
 * accesses from several threads do not tear.
 */
#include "os/os_library.h"

#include <atomic>
#include <cstring>

namespace {

struct Library {
  const char* name;
  uint32_t version;
  std::atomic<int> openCount;
  std::atomic<bool> refused;
};

Library libraries[] = {
    {"dos.library", 1, {0}, {false}},
    {"sdl2.library", 1, {0}, {false}},
};

std::atomic<uint32_t> signalWord{0};

Library* Find(const char* name) {
  if (name == nullptr) return nullptr;
  for (Library& library : libraries)
    if (std::strcmp(library.name, name) == 0) return &library;
  return nullptr;
}

}  // namespace

void* OpenLibrary(const char* name, uint32_t version) {
  Library* library = Find(name);
  if (library == nullptr || library->refused || version > library->version) return nullptr;
  ++library->openCount;
  return library;
}

void CloseLibrary(void* handle) {
  if (handle == nullptr) return;
  for (Library& library : libraries) {
    if (&library == handle) {
      if (library.openCount > 0) --library.openCount;
      return;
    }
  }
}

uint32_t SetSignal(uint32_t newSignals, uint32_t mask) {
  uint32_t old = signalWord.load();
  // A failed exchange reloads `old`, so the new word is recomputed from the current bits. With old
  // 0x1001, mask 0x1000 and newSignals 0, the word becomes 0x1 and 0x1001 is returned.
  while (!signalWord.compare_exchange_weak(old, (old & ~mask) | (newSignals & mask))) {
  }
  return old;
}

void OsRefuseLibrary(const char* name, int refused) {
  if (Library* library = Find(name)) library->refused = refused != 0;
}

int OsOpenCount(const char* name) {
  Library* library = Find(name);
  return library ? library->openCount.load() : 0;
}
