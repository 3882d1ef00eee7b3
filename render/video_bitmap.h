// Video bitmaps (hardware brushes): textures of a display's renderer.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "display/display_record.h"

struct VideoBitmap {
  SDL_Texture* texture;
  int32_t width;
  int32_t height;
  uint32_t hasAlpha;
  DisplayRecord* display;
};

// AllocVideoBitMap flags and tags.
constexpr uint32_t kVideoFlagAlpha = 0x1;
constexpr uint32_t kVideoFlagFromVideo = 0x2;
constexpr uint32_t kVideoFlagSmooth = 0x10;
constexpr uint32_t kVideoTagSource = 1;
constexpr uint32_t kVideoTagSourceWidth = 2;
constexpr uint32_t kVideoTagSourceHeight = 3;
constexpr uint32_t kVideoTagSmooth = 4;
constexpr uint32_t kVideoTagMatrix = 5;
constexpr uint32_t kVideoTagDisplay = 6;
