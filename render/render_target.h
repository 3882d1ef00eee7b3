// Rendering shared by the drawing, presentation and video-bitmap code: render-target selection,
// the refresh of a single-buffered display, transformed texture copies and the blit control.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "display/display_record.h"
#include "plugin/interface.h"

extern int32_t offscreenRender;

// Degrees in a radian: the host gives angles in radians, SDL takes degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

void SelectRenderTarget(DisplayRecord* d, SDL_Texture* texture);
// Drawing through the renderer with coordinates of any size. SDL adds up edges in 32-bit
// integers and makes one point per pixel of a line's whole length before anything is clipped, so
// coordinates far outside the target would make it write outside its buffers or ask for
// gigabytes. These operations hand SDL only what can reach the renderer's viewport: shapes are
// cut, or their edges moved, to the viewport widened by a few output pixels, where they stay
// unseen, so the pixels drawn are those SDL would draw.
void FillRectClipped(SDL_Renderer* renderer, const SDL_Rect* rect);  // null: the whole target
void DrawRectClipped(SDL_Renderer* renderer, const SDL_Rect* rect);  // null: the whole target
void DrawPointClipped(SDL_Renderer* renderer, int32_t x, int32_t y);
// Both ends drawn. A line no longer than kLongLine pixels reaches SDL unchanged; a longer one is
// cut first, so its pixels may lie one step off those of the uncut line, and one still longer
// than a million pixels after the cut (at a scale far below 1) is not drawn.
constexpr int64_t kLongLine = 1 << 16;
void DrawLineClipped(SDL_Renderer* renderer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Copies width × height pixels 1:1 from (srcX, srcY) of a texture of textureWidth ×
// textureHeight to (dstX, dstY). Only the pixels that lie inside the texture and can be seen
// reach SDL, with source and destination cut alike; SDL alone would stretch the pixels inside
// the texture over the whole destination.
void CopyClipped(SDL_Renderer* renderer, SDL_Texture* texture, int32_t textureWidth,
                 int32_t textureHeight, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                 int32_t width, int32_t height);
// Whether SDL can make a copy stretched to `dst` (null: the whole viewport) and turned by
// `degrees` about `centre` (relative to `dst`; null: its middle): the angle is a number, the
// destination is not empty, its pixels and those of its turned bounding box fit the largest
// buffer the plug-in makes (software renderers build both), and some of it can be seen.
bool CopyFits(SDL_Renderer* renderer, const SDL_Rect* dst, double degrees, const SDL_Point* centre);

void RefreshFrame(DisplayRecord* d, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t fullA, int32_t fullB);
void RenderTransformed(DisplayRecord* d, int32_t x, int32_t y, const Matrix2x2* matrix, int32_t w0,
                       int32_t h0, int32_t boxWidth, int32_t boxHeight, SDL_Texture* texture,
                       int32_t clear);
void BlitHostBitmap(DisplayRecord* d, void* source, const BltBitMapControl* control,
                    SDL_Texture* target, uint32_t flags);
