// The video bitmaps the host knows by handle, as it does for a brush a script can name.
#include <cstring>
#include <map>

#include "host/bitmaps.h"
#include "host/script.h"

namespace host {
namespace {

constexpr uint8_t kHandleMarker[4] = {'V', 'B', 'M', 'P'};
std::map<uint32_t, void*> videoBitmaps;
// Not rewound when a bitmap is unregistered, so short of wrapping, an old handle finds nothing
// even if a new bitmap has the same address.
uint32_t nextVideoId = 1;

}  // namespace

HostHandle RegisterVideoBitmap(void* bitmap) {
  uint32_t id = nextVideoId++;
  videoBitmaps[id] = bitmap;
  HostHandle handle{};
  std::memcpy(handle.bytes, kHandleMarker, 4);
  std::memcpy(handle.bytes + 4, &id, 4);
  return handle;
}

void UnregisterVideoBitmap(void* bitmap) {
  // The map is keyed by id, so every entry is checked; a bitmap registered twice loses both
  // handles.
  for (auto it = videoBitmaps.begin(); it != videoBitmaps.end();) {
    if (it->second == bitmap)
      it = videoBitmaps.erase(it);
    else
      ++it;
  }
}

void* FindVideoBitmap(const HostHandle* handle, int32_t) {
  void* bitmap = nullptr;
  // The marker keeps a display's handle with the same serial number from matching a brush.
  if (handle != nullptr && std::memcmp(handle->bytes, kHandleMarker, 4) == 0) {
    uint32_t id;
    std::memcpy(&id, handle->bytes + 4, 4);
    auto it = videoBitmaps.find(id);
    if (it != videoBitmaps.end()) bitmap = it->second;
  }
  if (bitmap == nullptr) NoteFailedLookup(handle, "brush");
  return bitmap;
}

}  // namespace host
