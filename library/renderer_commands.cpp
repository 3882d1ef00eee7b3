// Commands that use the SDL renderer of a display directly: texture copies, points, lines,
// rectangles, clip rectangle, viewport, logical size, scale, draw colour and blend mode, render
// target and window mode.
#include <algorithm>

#include "display/display_record.h"
#include "library/script_args.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"

namespace {

ScriptServices* Script() {
  return hostApi->script;
}

void PushInt(void* state, int32_t value) {
  Script()->PushNumber(state, value);
}

// Reads the field `key` of the table on top of the stack as an integer. A missing or non-numeric
// field raises 1159 naming the key; the host does not come back from that, and should it, the
// field reads as 0.
int32_t GetIntField(void* state, const char* key) {
  ScriptServices* script = Script();
  script->PushString(state, key);
  script->GetTable(state, -2);
  int32_t value = 0;
  if (script->GetType(state, -1) != kScriptTypeNothing && script->IsNumber(state, -1) != 0) {
    value = TruncToInt32(script->ToNumber(state, -1));
  } else {
    hostApi->runtime->SetErrorArgument(key);
    script->RaiseError(state, kErrMissingField);
  }
  script->SetStackTop(state, -2);
  return value;
}

// Fills `rect` from the rectangle table at argument `index`.
int32_t ReadRectTable(void* state, int32_t index, SDL_Rect* rect) {
  ScriptServices* script = Script();
  script->CheckTableArg(state, index);
  script->PushValue(state, index);
  rect->x = GetIntField(state, "x");
  rect->y = GetIntField(state, "y");
  rect->w = GetIntField(state, "w");
  rect->h = GetIntField(state, "h");
  script->SetStackTop(state, -2);
  return 1;
}

// Arguments 2 to 5 as a rectangle when there are more arguments than the display; null (the
// whole target, no clipping) otherwise.
SDL_Rect* ReadOptionalRect(void* state, SDL_Rect* rect) {
  if (Script()->GetArgCount(state) <= 1) return nullptr;
  rect->x = GetIntArg(state, 2);
  rect->y = GetIntArg(state, 3);
  rect->w = GetIntArg(state, 4);
  rect->h = GetIntArg(state, 5);
  return rect;
}

// The commands that take a display and an optional rectangle and hand both to SDL.
int32_t WithOptionalRect(void* state, void (*call)(SDL_Renderer*, const SDL_Rect*)) {
  SDL_Rect rect = {};
  SDL_Rect* area = ReadOptionalRect(state, &rect);
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  call(d->renderer, area);
  return 0;
}

// The commands that take a display and two integers.
int32_t WithTwoInts(void* state, int (*call)(SDL_Renderer*, int, int)) {
  int32_t a = GetIntArg(state, 2);
  int32_t b = GetIntArg(state, 3);
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  call(d->renderer, a, b);
  return 0;
}

// The commands that take only a display.
int32_t WithDisplay(void* state, void (*call)(SDL_Renderer*)) {
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  call(d->renderer);
  return 0;
}

// Getters of a rectangle that SDL reports without a result; a renderer SDL refuses leaves it 0.
int32_t PushRect(void* state, void (*call)(SDL_Renderer*, SDL_Rect*)) {
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  SDL_Rect rect = {};
  call(d->renderer, &rect);
  PushInt(state, rect.x);
  PushInt(state, rect.y);
  PushInt(state, rect.w);
  PushInt(state, rect.h);
  return 4;
}

void Clear(SDL_Renderer* renderer) {
  SDL_RenderClear(renderer);
}

}  // namespace

int32_t RenderCopy(void* state) {
  ScriptServices* script = Script();
  int32_t n = script->GetArgCount(state);
  double angle = script->GetOptNumberArg(state, 5, 0.0);
  double flip = script->GetOptNumberArg(state, 7, 0.0);
  HostHandle displayHandle = {};
  HostHandle textureHandle = {};
  CopyHandleArg(state, 1, &displayHandle);
  CopyHandleArg(state, 2, &textureHandle);

  SDL_Rect srcRect = {};
  SDL_Rect dstRect = {};
  SDL_Point centrePoint = {};
  SDL_Rect* src = nullptr;
  SDL_Rect* dst = nullptr;
  SDL_Point* centre = nullptr;
  if (n > 2 && script->GetType(state, 3) == kScriptTypeTable) {
    ReadRectTable(state, 3, &srcRect);
    src = &srcRect;
  }
  if (n > 3 && script->GetType(state, 4) == kScriptTypeTable) {
    ReadRectTable(state, 4, &dstRect);
    dst = &dstRect;
  }
  if (n > 5 && script->GetType(state, 6) == kScriptTypeTable) {
    script->CheckTableArg(state, 6);
    script->PushValue(state, 6);
    centrePoint.x = GetIntField(state, "x");
    centrePoint.y = GetIntField(state, "y");
    script->SetStackTop(state, -2);
    centre = &centrePoint;
  }

  DisplayRecord* d = ResolveDisplay(&displayHandle);
  if (d == nullptr) return kErrBadHandle;
  VideoBitmap* bitmap = ResolveTexture(&textureHandle);
  if (bitmap == nullptr) return kErrBadHandle;

  // SDL cuts the source rectangle to the texture in 32-bit sums that a script's values overflow;
  // the cut is made here first, as SDL makes it.
  if (src != nullptr) {
    int64_t left = std::max<int64_t>(src->x, 0);
    int64_t top = std::max<int64_t>(src->y, 0);
    int64_t right = std::min<int64_t>(int64_t{src->x} + src->w, bitmap->width);
    int64_t bottom = std::min<int64_t>(int64_t{src->y} + src->h, bitmap->height);
    if (src->w <= 0 || src->h <= 0 || left >= right || top >= bottom) return 0;
    *src = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
  }
  // A copy SDL cannot build (an angle that is no number, a destination too large or out of
  // sight) draws nothing.
  if (n > 4) {
    if (CopyFits(d->renderer, dst, angle, centre))
      SDL_RenderCopyEx(d->renderer, bitmap->texture, src, dst, angle, centre,
                       static_cast<SDL_RendererFlip>(TruncToInt32(flip)));
  } else if (CopyFits(d->renderer, dst, 0.0, nullptr)) {
    SDL_RenderCopy(d->renderer, bitmap->texture, src, dst);
  }
  return 0;
}

int32_t RenderDrawLine(void* state) {
  int32_t x1 = GetIntArg(state, 2);
  int32_t y1 = GetIntArg(state, 3);
  int32_t x2 = GetIntArg(state, 4);
  int32_t y2 = GetIntArg(state, 5);
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  DrawLineClipped(d->renderer, x1, y1, x2, y2);
  return 0;
}

int32_t RenderDrawPoint(void* state) {
  int32_t x = GetIntArg(state, 2);
  int32_t y = GetIntArg(state, 3);
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  DrawPointClipped(d->renderer, x, y);
  return 0;
}

int32_t RenderDrawRect(void* state) {
  return WithOptionalRect(state, &DrawRectClipped);
}

int32_t RenderFillRect(void* state) {
  return WithOptionalRect(state, &FillRectClipped);
}

int32_t RenderClear(void* state) {
  return WithDisplay(state, &Clear);
}

int32_t RenderPresent(void* state) {
  return WithDisplay(state, &SDL_RenderPresent);
}

int32_t RenderSetClipRect(void* state) {
  return WithOptionalRect(
      state, [](SDL_Renderer* r, const SDL_Rect* rect) { SDL_RenderSetClipRect(r, rect); });
}

int32_t RenderSetLogicalSize(void* state) {
  return WithTwoInts(state, &SDL_RenderSetLogicalSize);
}

int32_t RenderSetScale(void* state) {
  double sx = Script()->GetNumberArg(state, 2);
  double sy = Script()->GetNumberArg(state, 3);
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  SDL_RenderSetScale(d->renderer, static_cast<float>(sx), static_cast<float>(sy));
  return 0;
}

int32_t RenderSetViewport(void* state) {
  return WithOptionalRect(
      state, [](SDL_Renderer* r, const SDL_Rect* rect) { SDL_RenderSetViewport(r, rect); });
}

int32_t SetRenderDrawBlendMode(void* state) {
  int32_t mode = GetIntArg(state, 2);
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  SDL_SetRenderDrawBlendMode(d->renderer, static_cast<SDL_BlendMode>(mode));
  return 0;
}

int32_t SetRenderDrawColor(void* state) {
  int32_t r = GetIntArg(state, 2);
  int32_t g = GetIntArg(state, 3);
  int32_t b = GetIntArg(state, 4);
  int32_t a = TruncToInt32(Script()->GetOptNumberArg(state, 5, 255.0));
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  SDL_SetRenderDrawColor(d->renderer, r & 255, g & 255, b & 255, a & 255);
  return 0;
}

int32_t GetRenderDrawBlendMode(void* state) {
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  if (SDL_GetRenderDrawBlendMode(d->renderer, &mode) != 0)
    Script()->PushNumber(state, kFailedBlendMode);
  else
    Script()->PushNumber(state, static_cast<uint32_t>(mode));
  return 1;
}

int32_t GetRenderDrawColor(void* state) {
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  Uint8 colour[4] = {};
  if (SDL_GetRenderDrawColor(d->renderer, &colour[0], &colour[1], &colour[2], &colour[3]) != 0) {
    for (int i = 0; i < 4; ++i) Script()->PushNumber(state, kFailedValue);
  } else {
    for (Uint8 component : colour) Script()->PushNumber(state, component);
  }
  return 4;
}

int32_t GetRendererOutputSize(void* state) {
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  int w = 0;
  int h = 0;
  if (SDL_GetRendererOutputSize(d->renderer, &w, &h) != 0) {
    Script()->PushNumber(state, kFailedValue);
    Script()->PushNumber(state, kFailedValue);
  } else {
    PushInt(state, w);
    PushInt(state, h);
  }
  return 2;
}

int32_t RenderGetClipRect(void* state) {
  return PushRect(state, &SDL_RenderGetClipRect);
}

int32_t RenderGetViewport(void* state) {
  return PushRect(state, &SDL_RenderGetViewport);
}

int32_t RenderGetLogicalSize(void* state) {
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  int w = 0;
  int h = 0;
  SDL_RenderGetLogicalSize(d->renderer, &w, &h);
  PushInt(state, w);
  PushInt(state, h);
  return 2;
}

int32_t RenderGetScale(void* state) {
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  float sx = 0.0f;
  float sy = 0.0f;
  SDL_RenderGetScale(d->renderer, &sx, &sy);
  Script()->PushNumber(state, sx);
  Script()->PushNumber(state, sy);
  return 2;
}

// The display is resolved before the texture argument is read.
int32_t SetRenderTarget(void* state) {
  int32_t n = Script()->GetArgCount(state);
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  SDL_Texture* target = nullptr;
  if (n > 1) {
    VideoBitmap* bitmap = ResolveTextureArg(state, 2);
    if (bitmap == nullptr) return kErrBadHandle;
    target = bitmap->texture;
  }
  SelectRenderTarget(d, target);
  return 0;
}

// Switches the window's mode only; the display's record and the host keep what they knew.
int32_t SetWindowFullscreen(void* state) {
  int32_t mode = GetIntArg(state, 2);
  DisplayRecord* d = ResolveDisplayArg(state, 1);
  if (d == nullptr) return kErrBadHandle;
  SDL_SetWindowFullscreen(d->window, static_cast<Uint32>(mode));
  return 0;
}
