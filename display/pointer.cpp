// The mouse pointer: SDL cursors made from host images, the busy pointer, position and qualifiers.
#include <SDL.h>

#include "display/display_record.h"
#include "plugin/entry_points.h"
#include "plugin/values.h"

SDL_Cursor* busyPointer = nullptr;

SDL_Cursor* CreatePointer(const uint32_t* image, int32_t hotX, int32_t hotY, const int32_t* width,
                          const int32_t* height) {
  int32_t w = *width;
  int32_t h = *height;
  if (w <= 0 || h <= 0 || w > INT32_MAX / kPixelBytes) return nullptr;
  // SDL only reads the image through the surface; the cast drops const for its signature.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceFrom(const_cast<uint32_t*>(image), w, h, 32, w * kPixelBytes, 0x00FF0000,
                               0x0000FF00, 0x000000FF, 0xFF000000);
  if (surface == nullptr) return nullptr;
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
  // SDL copies the image into the cursor it makes, so the wrapping surface is not needed
  // afterwards, whether the cursor was made or not.
  SDL_FreeSurface(surface);
  return cursor;
}

void FreePointer(SDL_Cursor* pointer) {
  SDL_FreeCursor(pointer);
}

void FreeBusyPointer() {
  if (busyPointer != nullptr) SDL_FreeCursor(busyPointer);
  // Forgotten, so a second call cannot free it again.
  busyPointer = nullptr;
}

void SetPointer(DisplayRecord*, int32_t type, SDL_Cursor* pointer) {
  switch (type) {
    case kPointerDefault:
      if (SDL_Cursor* cursor = SDL_GetDefaultCursor()) SDL_SetCursor(cursor);
      break;
    case kPointerBusy:
      if (busyPointer == nullptr) busyPointer = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
      if (busyPointer != nullptr) SDL_SetCursor(busyPointer);
      break;
    case kPointerCustom:
      if (pointer != nullptr) SDL_SetCursor(pointer);
      break;
    default:
      break;
  }
}

int32_t ShowHidePointer(DisplayRecord*, int32_t show) {
  return SDL_ShowCursor(show);
}

void MovePointer(DisplayRecord* d, int32_t x, int32_t y) {
  SDL_WarpMouseInWindow(d->window, x, y);
}

void GetMousePos(DisplayRecord* d, int32_t* x, int32_t* y) {
  int windowX = 0;
  int windowY = 0;
  SDL_GetMouseState(&windowX, &windowY);
  *x = TruncToInt32(windowX * d->scaleX);
  *y = TruncToInt32(windowY * d->scaleY);
}

uint32_t GetQualifiers(DisplayRecord* d) {
  return d->qualifiers;
}
