// Drawing primitives: blits between host bitmaps, video bitmaps and displays, rectangles, pixels
// and lines, in single-buffered displays (pixel buffer and refresh) and through the renderer.
#include <algorithm>
#include <cmath>

#include "display/display_record.h"
#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"

int32_t offscreenRender = 0;

namespace {

int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A rectangle inside a display's pixel buffer.
struct BufferRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// Clips (x, y, width, height) to the buffer; false when nothing of it is left.
bool ClipToBuffer(const DisplayRecord* d, int64_t x, int64_t y, int64_t width, int64_t height,
                  BufferRect* out) {
  int64_t left = std::max<int64_t>(x, 0);
  int64_t top = std::max<int64_t>(y, 0);
  int64_t right = std::min<int64_t>(x + width, d->bufferWidth);
  int64_t bottom = std::min<int64_t>(y + height, d->bufferHeight);
  if (left >= right || top >= bottom) return false;
  *out = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
  return true;
}

// The rectangle of a blit that lies inside both the locked source and the display's buffer.
struct BlitRect {
  int64_t srcX;
  int64_t srcY;
  BufferRect dst;
};

bool ClipBlit(const DisplayRecord* d, const BltBitMapControl* c, const BitMapLock& lock,
              BlitRect* out) {
  int64_t srcX = c->srcX;
  int64_t srcY = c->srcY;
  int64_t dstX = c->dstX;
  int64_t dstY = c->dstY;
  int64_t width = c->width;
  int64_t height = c->height;
  // Move the left and top edges in until both rectangles start inside.
  int64_t shift = std::max<int64_t>({0, -srcX, -dstX});
  srcX += shift;
  dstX += shift;
  width -= shift;
  shift = std::max<int64_t>({0, -srcY, -dstY});
  srcY += shift;
  dstY += shift;
  height -= shift;
  // A row holds `modulo` pixels, whatever width the lock gives.
  width =
      std::min<int64_t>({width, std::min(lock.width, lock.modulo) - srcX, d->bufferWidth - dstX});
  height = std::min<int64_t>({height, lock.height - srcY, d->bufferHeight - dstY});
  if (width <= 0 || height <= 0) return false;
  *out = {srcX, srcY,
          BufferRect{static_cast<int32_t>(dstX), static_cast<int32_t>(dstY),
                     static_cast<int32_t>(width), static_cast<int32_t>(height)}};
  return true;
}

// The tag list of the raw drawing services: row length, pixel format, and the buffer's height so
// that the host can clip rows too.
struct RawTags {
  TagItem items[4];
};

RawTags RawTagsFor(const DisplayRecord* d) {
  return {{{kRawTagRowLength, TagOfWord(d->bufferWidth)},
           {kRawTagFormat, static_cast<uintptr_t>(kPixelFormatArgb)},
           {kRawTagHeight, TagOfWord(d->bufferHeight)},
           {0, 0}}};
}

void SetDrawColour(SDL_Renderer* renderer, uint32_t colour) {
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(colour >> 16),
                         static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour),
                         static_cast<Uint8>(colour >> 24));
}

// Makes the renderer ready to draw into `destination` and returns it, or null for a
// single-buffered display, which is drawn through its pixel buffer.
SDL_Renderer* PrepareRendererDraw(void* destination, uint32_t colour, uint32_t flags) {
  if ((flags & kDrawDestVideo) != 0) {
    auto* bitmap = static_cast<VideoBitmap*>(destination);
    SelectRenderTarget(bitmap->display, bitmap->texture);
    SetDrawColour(bitmap->display->renderer, colour);
    return bitmap->display->renderer;
  }
  auto* d = static_cast<DisplayRecord*>(destination);
  if (d->doubleBuffer == 0) return nullptr;
  SetDrawColour(d->renderer, colour);
  SelectRenderTarget(d, nullptr);
  return d->renderer;
}

// Path C: host bitmap words or pens copied into a single-buffered display's pixel buffer.
void BlitIntoPixels(void* source, DisplayRecord* d, const BltBitMapControl* c, uint32_t flags) {
  if (d->pixels == nullptr) return;
  BitMapLock lock{};
  void* handle = hostApi->graphics->LockHostBitMap(source, 0, &lock, 0);
  if (handle == nullptr) return;
  BlitRect r = {};
  bool inside = ClipBlit(d, c, lock, &r);
  if ((flags & kBltRefreshOnly) != 0) {
    if (inside)
      RefreshFrame(d, r.dst.x, r.dst.y, r.dst.width, r.dst.height, c->fullRefreshA,
                   c->fullRefreshB);
    hostApi->graphics->UnLockHostBitMap(handle);
    return;
  }
  // The flags say how to read the source; a lock of another pixel size is not read at all.
  bool pens = (flags & kBltPens) != 0;
  bool layoutMatches = lock.bytesPerPixel == (pens ? 1 : kPixelBytes);
  if (inside && layoutMatches && lock.base != nullptr && (!pens || c->palette != nullptr)) {
    int64_t modulo = lock.modulo;
    for (int32_t row = 0; row < r.dst.height; ++row) {
      uint32_t* to = d->pixels + static_cast<int64_t>(r.dst.y + row) * d->bufferWidth + r.dst.x;
      int64_t from = (r.srcY + row) * modulo + r.srcX;
      if (pens) {
        const uint8_t* pen = static_cast<const uint8_t*>(lock.base) + from;
        for (int32_t x = 0; x < r.dst.width; ++x) to[x] = c->palette[pen[x]];
      } else {
        const uint32_t* word = static_cast<const uint32_t*>(lock.base) + from;
        for (int32_t x = 0; x < r.dst.width; ++x) to[x] = word[x];
      }
    }
  } else {
    inside = false;
  }
  hostApi->graphics->UnLockHostBitMap(handle);
  if (inside)
    RefreshFrame(d, r.dst.x, r.dst.y, r.dst.width, r.dst.height, c->fullRefreshA, c->fullRefreshB);
}

// Path A: one video bitmap's texture into another's.
void BlitVideoIntoVideo(VideoBitmap* source, VideoBitmap* destination, const BltBitMapControl* c,
                        uint32_t flags) {
  SDL_SetTextureBlendMode(source->texture,
                          (flags & kBltReplace) != 0 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SelectRenderTarget(destination->display, destination->texture);
  CopyClipped(destination->display->renderer, source->texture, source->width, source->height,
              c->srcX, c->srcY, c->dstX, c->dstY, c->width, c->height);
}

// Path D: a video bitmap onto a double-buffered display, with opacity and transformation.
void BlitVideoOntoDisplay(VideoBitmap* source, DisplayRecord* d, const BltBitMapControl* c) {
  const Matrix2x2* matrix = nullptr;
  int32_t opacity = -1;
  if (hostApi8 != 0) {
    matrix = c->matrix;
    opacity = c->opacity;
  }
  SelectRenderTarget(d, nullptr);
  if (opacity == -1) {
    SDL_SetTextureAlphaMod(source->texture, 255);
  } else {
    // Drawing with an opacity makes the bitmap blend from now on.
    if (source->hasAlpha == 0) {
      SDL_SetTextureBlendMode(source->texture, SDL_BLENDMODE_BLEND);
      source->hasAlpha = 1;
    }
    SDL_SetTextureAlphaMod(source->texture, static_cast<Uint8>(opacity & 0xFF));
  }
  if (matrix == nullptr) {
    CopyClipped(d->renderer, source->texture, source->width, source->height, c->srcX, c->srcY,
                c->dstX, c->dstY, c->width, c->height);
    return;
  }

  // Transformed: the whole texture, placed by the anchor.
  int32_t w0 = source->width;
  int32_t h0 = source->height;
  int x = ClampToInt(int64_t{c->dstX} - TruncToInt32(w0 * c->anchorX));
  int y = ClampToInt(int64_t{c->dstY} - TruncToInt32(h0 * c->anchorY));
  if (matrix->b == 0.0 && matrix->c == 0.0) {
    int32_t w = TruncToInt32(w0 * matrix->a);
    int32_t h = TruncToInt32(h0 * matrix->d);
    SDL_Rect whole = {0, 0, w0, h0};
    SDL_Rect scaled = {x, y, w > 0 ? w : 1, h > 0 ? h : 1};
    if (CopyFits(d->renderer, &scaled, 0.0, nullptr))
      SDL_RenderCopy(d->renderer, source->texture, &whole, &scaled);
    return;
  }
  const double corners[4][2] = {{0, 0}, {double(w0), 0}, {double(w0), double(h0)}, {0, double(h0)}};
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (const auto& corner : corners) {
    double cx = std::trunc(corner[0] + 0.5);
    double cy = std::trunc(corner[1] + 0.5);
    double tx = matrix->a * cx + matrix->c * cy;
    double ty = matrix->b * cx + matrix->d * cy;
    minX = std::min(minX, tx);
    maxX = std::max(maxX, tx);
    minY = std::min(minY, ty);
    maxY = std::max(maxY, ty);
  }
  int32_t boxWidth = TruncToInt32(std::ceil((maxX - minX) - 0.5));
  int32_t boxHeight = TruncToInt32(std::ceil((maxY - minY) - 0.5));
  RenderTransformed(d, x, y, matrix, w0, h0, boxWidth, boxHeight, source->texture, 0);
}

}  // namespace

void RenderTransformed(DisplayRecord* d, int32_t x, int32_t y, const Matrix2x2* matrix, int32_t w0,
                       int32_t h0, int32_t boxWidth, int32_t boxHeight, SDL_Texture* texture,
                       int32_t clear) {
  double angle = std::atan2(-matrix->b, matrix->a);
  double sx = std::sqrt(matrix->a * matrix->a + matrix->c * matrix->c);
  double sy = std::sqrt(matrix->b * matrix->b + matrix->d * matrix->d);
  int32_t w = TruncToInt32(w0 * sx);
  int32_t h = TruncToInt32(h0 * sy);
  double degrees = -angle * kDegreesPerRadian;
  if (clear != 0) {
    SDL_SetRenderDrawBlendMode(d->renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(d->renderer, 0, 0, 0, 0);
    SDL_Rect box = {0, 0, boxWidth, boxHeight};
    FillRectClipped(d->renderer, &box);
  }
  // SDL cannot turn a copy by an angle that is not a number; such a matrix draws nothing, and so
  // does one that makes the copy too large to be built.
  if (!std::isfinite(sx) || !std::isfinite(sy)) return;
  SDL_Rect to = {ClampToInt(int64_t{x} + (int64_t{boxWidth} - w) / 2),
                 ClampToInt(int64_t{y} + (int64_t{boxHeight} - h) / 2), w, h};
  SDL_Point centre = {w / 2, h / 2};
  if (!CopyFits(d->renderer, &to, degrees, &centre)) return;
  SDL_RenderCopyEx(d->renderer, texture, nullptr, &to, degrees, &centre, SDL_FLIP_NONE);
}

void BlitHostBitmap(DisplayRecord* d, void* source, const BltBitMapControl* c, SDL_Texture* target,
                    uint32_t flags) {
  // A block whose byte count does not fit is treated like one the host could not give.
  size_t bytes;
  if (!BufferBytes(c->width, c->height, kPixelBytes, &bytes) ||
      !BufferBytes(c->width, 1, kPixelBytes, &bytes))
    return;
  TagItem tags[8] = {{kReadTagX, TagOfWord(c->srcX)},
                     {kReadTagY, TagOfWord(c->srcY)},
                     {kReadTagWidth, TagOfWord(c->width)},
                     {kReadTagHeight, TagOfWord(c->height)},
                     {0, 0}};
  bool blend = false;
  if ((flags & kBltPens) != 0) {
    tags[4] = {kReadTagPens, 1};
    tags[5] = {kReadTagPalette, reinterpret_cast<uintptr_t>(c->palette)};
    tags[6] = {kReadTagTransparentPen, TagOfWord(c->transparentPen)};
    tags[7] = {0, 0};
    blend = c->transparentPen != -1;
  }
  uint32_t* block = hostApi->graphics->ReadHostBitMap(source, c->mask, c->alpha, tags);
  if (block == nullptr) return;
  SDL_Texture* texture = SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, c->width, c->height);
  if (texture != nullptr) {
    SDL_UpdateTexture(texture, nullptr, block, c->width * kPixelBytes);
    bool blends = c->mask != nullptr || c->alpha != nullptr || blend;
    SDL_SetTextureBlendMode(texture, blends ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SelectRenderTarget(d, target);
    CopyClipped(d->renderer, texture, c->width, c->height, 0, 0, c->dstX, c->dstY, c->width,
                c->height);
    SDL_DestroyTexture(texture);
  }
  hostApi->runtime->FreeHostPixels(block);
}

void BltBitMap(void* source, void* destination, const BltBitMapControl* control, uint32_t flags) {
  bool fromVideo = (flags & kBltSourceVideo) != 0;
  if ((flags & kBltDestVideo) != 0) {
    auto* to = static_cast<VideoBitmap*>(destination);
    if (fromVideo)
      BlitVideoIntoVideo(static_cast<VideoBitmap*>(source), to, control, flags);
    else
      BlitHostBitmap(to->display, source, control, to->texture, flags);
    return;
  }
  auto* d = static_cast<DisplayRecord*>(destination);
  if (d->doubleBuffer == 0)
    BlitIntoPixels(source, d, control, flags);
  else if (fromVideo)
    BlitVideoOntoDisplay(static_cast<VideoBitmap*>(source), d, control);
  else
    BlitHostBitmap(d, source, control, nullptr, flags);
}

void RectFill(void* destination, int32_t x, int32_t y, int32_t width, int32_t height,
              uint32_t colour, uint32_t flags) {
  if (SDL_Renderer* renderer = PrepareRendererDraw(destination, colour, flags)) {
    SDL_Rect r = {x, y, width, height};
    FillRectClipped(renderer, &r);
    return;
  }
  auto* d = static_cast<DisplayRecord*>(destination);
  BufferRect r;
  if (d->pixels == nullptr || !ClipToBuffer(d, x, y, width, height, &r)) return;
  RawTags tags = RawTagsFor(d);
  hostApi->graphics->RawRectFill(d->pixels, r.x, r.y, r.width, r.height, colour, 1, tags.items);
  RefreshFrame(d, r.x, r.y, r.width, r.height, 0, 0);
}

void WritePixel(void* destination, int32_t x, int32_t y, uint32_t colour, uint32_t flags) {
  if (SDL_Renderer* renderer = PrepareRendererDraw(destination, colour, flags)) {
    DrawPointClipped(renderer, x, y);
    return;
  }
  auto* d = static_cast<DisplayRecord*>(destination);
  BufferRect r;
  if (d->pixels == nullptr || !ClipToBuffer(d, x, y, 1, 1, &r)) return;
  RawTags tags = RawTagsFor(d);
  hostApi->graphics->RawWritePixel(d->pixels, x, y, colour, 1, tags.items);
  RefreshFrame(d, x, y, 1, 1, 0, 0);
}

void Line(void* destination, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
          uint32_t flags) {
  if (SDL_Renderer* renderer = PrepareRendererDraw(destination, colour, flags)) {
    DrawLineClipped(renderer, x1, y1, x2, y2);
    return;
  }
  auto* d = static_cast<DisplayRecord*>(destination);
  if (d->pixels == nullptr) return;
  RawTags tags = RawTagsFor(d);
  hostApi->graphics->RawLine(d->pixels, x1, y1, x2, y2, colour, 1, tags.items);
  int64_t dx = int64_t{x2} - x1;
  int64_t dy = int64_t{y2} - y1;
  BufferRect r;
  if (ClipToBuffer(d, std::min(x1, x2), std::min(y1, y2), (dx < 0 ? -dx : dx) + 1,
                   (dy < 0 ? -dy : dy) + 1, &r))
    RefreshFrame(d, r.x, r.y, r.width, r.height, 0, 0);
}
