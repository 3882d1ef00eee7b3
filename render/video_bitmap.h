// Video bitmaps (hardware brushes): textures of a display's renderer.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "display/display_record.h"
#include "plugin/interface.h"

struct VideoBitmap {
  SDL_Texture* texture;
  int32_t width;
  int32_t height;
  uint32_t hasAlpha;
  DisplayRecord* display;
};
