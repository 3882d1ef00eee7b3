// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The mouse pointer and the pointer images' cursors.
#include "runner/model/pointers.h"

#include <cstring>

#include "runner/model/displays.h"
#include "runner/model/errors.h"
#include "runner/model/plugin.h"
#include "runner/model/run.h"

namespace runner {

PointerImage::~PointerImage() {
  // The body runs before the members are destroyed, so the cursor goes back while its pixels still
  // exist. The image points into the run's plug-in entries and must not outlive them.
  if (cursor != nullptr && entries->FreePointer != nullptr) entries->FreePointer(cursor);
}

std::unique_ptr<PointerImage> MakePointer(Run& run, const host::HostBitmap& bitmap, int32_t srcX,
                                          int32_t srcY, int32_t width, int32_t height, int32_t hotX,
                                          int32_t hotY) {
  EnsureRequired(run);
  // Looked up only for the check: a plug-in that lacks FreePointer is refused before a cursor
  // exists that nothing could give back.
  ENTRY(run, FreePointer);
  auto createPointer = ENTRY(run, CreatePointer);
  auto image = std::make_unique<PointerImage>();
  image->entries = &run.plugin.entries;
  image->width = width;
  image->height = height;
  image->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int64_t row = 0; row < height; ++row) {
    // The modulo counts pixels, not bytes: with srcX 3, srcY 2 and a modulo of 16, row 1 starts at
    // pixel (2 + 1) * 16 + 3 = 51. The copy is packed, with no gap between rows.
    const uint32_t* from = bitmap.argb.data() + (srcY + row) * bitmap.modulo + srcX;
    std::memcpy(image->pixels.data() + row * width, from, static_cast<size_t>(width) * 4);
  }
  // From here on the pixel vector must not be resized, as the cursor may still read its buffer.
  image->cursor = createPointer(image->pixels.data(), hotX, hotY, &image->width, &image->height);
  if (image->cursor == nullptr && !run.headless)
    ThrowScriptError("the plug-in could not make a pointer of %lld x %lld (%s)",
                     static_cast<long long>(width), static_cast<long long>(height), SDL_GetError());
  return image;
}

void SetPointer(Run& run, DisplayEntry* entry, int32_t type, SDL_Cursor* cursor) {
  ENTRY(run, SetPointer)(entry->handle, type, cursor);
}

int32_t ShowHidePointer(Run& run, DisplayEntry* entry, int32_t show) {
  return ENTRY(run, ShowHidePointer)(entry->handle, show);
}

void MovePointer(Run& run, DisplayEntry* entry, int32_t x, int32_t y) {
  ENTRY(run, MovePointer)(entry->handle, x, y);
}

uint32_t Qualifiers(Run& run, DisplayEntry* entry) {
  return ENTRY(run, GetQualifiers)(entry->handle);
}

}  // namespace runner
