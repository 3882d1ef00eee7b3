// Shared pieces of the fuzzers: starting the plug-in once per process and checking that every
// input leaves host memory as it found it.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"

namespace fuzz {

// Sets SDL's dummy drivers, then InitPlugin and RequirePlugin with default options, once.
void StartPlugin();
// Aborts (so the fuzzer records the input) when host memory holds blocks the input left behind or
// a block was freed that was never given out.
void CheckHostMemory();

}  // namespace fuzz
