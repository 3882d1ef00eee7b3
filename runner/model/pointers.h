// model/: the run object, and what the host does through the plug-in's entry points; no Lua.
//
// The mouse pointer: pointer images made from host bitmaps, the pointer a display shows (the
// default, the busy one or an image), showing, hiding and moving it, and the qualifier keys.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/bitmaps.h"
#include "host/loader.h"

namespace runner {

struct Run;
struct DisplayEntry;

// A pointer image: the cursor the plug-in made and the pixels it was made from. The plug-in hands
// the host's pixels to SDL without copying them, so they stay here for as long as the cursor
// lives; the cursor goes back to the plug-in when the image is deleted.
struct PointerImage {
  const host::EntryPoints* entries = nullptr;
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  SDL_Cursor* cursor = nullptr;  // null headless, where SDL makes no pointer images

  PointerImage() = default;
  PointerImage(const PointerImage&) = delete;
  PointerImage& operator=(const PointerImage&) = delete;
  ~PointerImage();
};

// A pointer image of the part width × height at (srcX, srcY) of the bitmap's colours (the part
// lies inside the bitmap), with its hot spot at (hotX, hotY) inside the part. Requires the plug-in
// first. Headless, SDL makes no pointer images: the image then has no cursor and stands for a
// pointer that never shows, so that scripts run unchanged. Throws when the plug-in cannot make
// one in a window.
std::unique_ptr<PointerImage> MakePointer(Run& run, const host::HostBitmap& bitmap, int32_t srcX,
                                          int32_t srcY, int32_t width, int32_t height, int32_t hotX,
                                          int32_t hotY);

// Shows `type` (kPointerDefault, kPointerBusy, kPointerCustom with `cursor`) over the display's
// window. SDL has one pointer for all windows.
void SetPointer(Run& run, DisplayEntry* entry, int32_t type, SDL_Cursor* cursor);
// Shows, hides or only asks (kShowHideQuery); the plug-in's result, which is SDL's: 1 when the
// pointer showed before the call, 0 when it was hidden, negative when SDL failed.
int32_t ShowHidePointer(Run& run, DisplayEntry* entry, int32_t show);
// Moves the pointer to (x, y) in window pixels, as the plug-in takes them.
void MovePointer(Run& run, DisplayEntry* entry, int32_t x, int32_t y);
// The qualifier keys held, as the plug-in reports them.
uint32_t Qualifiers(Run& run, DisplayEntry* entry);

}  // namespace runner
