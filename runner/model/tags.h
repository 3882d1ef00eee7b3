// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// Values of the tag lists handed to the plug-in: a 32-bit number as a tag's word, an address as
// one.
#pragma once

#include <cstdint>

namespace runner {

inline uintptr_t TagWord(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

template <typename T>
uintptr_t TagAddress(T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

}  // namespace runner
