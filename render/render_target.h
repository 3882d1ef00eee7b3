// Rendering shared by the drawing, presentation and video-bitmap code: render-target selection,
// the refresh of a single-buffered display, transformed texture copies and the blit control.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "display/display_record.h"

struct Matrix2x2 {
  double a;
  double b;
  double c;
  double d;
};
static_assert(sizeof(Matrix2x2) == 32);

// The host's control record for BltBitMap; read only.
struct BltBitMapControl {
  int32_t srcX;
  int32_t srcY;
  int32_t dstX;
  int32_t dstY;
  int32_t width;
  int32_t height;
  int32_t fullRefreshA;
  int32_t fullRefreshB;
  uint32_t unused;
  void* mask;
  void* alpha;
  const Matrix2x2* matrix;
  double anchorX;
  double anchorY;
  int32_t opacity;
  const uint32_t* palette;
  int32_t transparentPen;
};
static_assert(offsetof(BltBitMapControl, unused) == 0x20);
static_assert(offsetof(BltBitMapControl, mask) == 0x28);
static_assert(offsetof(BltBitMapControl, matrix) == 0x38);
static_assert(offsetof(BltBitMapControl, anchorX) == 0x40);
static_assert(offsetof(BltBitMapControl, opacity) == 0x50);
static_assert(offsetof(BltBitMapControl, palette) == 0x58);
static_assert(offsetof(BltBitMapControl, transparentPen) == 0x60);

// BltBitMap flags.
constexpr uint32_t kBltSourceVideo = 0x01;
constexpr uint32_t kBltDestVideo = 0x04;
constexpr uint32_t kBltReplace = 0x08;
constexpr uint32_t kBltRefreshOnly = 0x20;
constexpr uint32_t kBltPens = 0x40;
// RectFill, WritePixel and Line flag.
constexpr uint32_t kDrawDestVideo = 0x02;

extern int32_t offscreenRender;

void SelectRenderTarget(DisplayRecord* d, SDL_Texture* texture);
void RefreshFrame(DisplayRecord* d, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t fullA, int32_t fullB);
void RenderTransformed(DisplayRecord* d, int32_t x, int32_t y, const Matrix2x2* matrix, int32_t w0,
                       int32_t h0, int32_t boxWidth, int32_t boxHeight, SDL_Texture* texture,
                       int32_t clear);
void BlitHostBitmap(DisplayRecord* d, void* source, const BltBitMapControl* control,
                    SDL_Texture* target, uint32_t flags);
