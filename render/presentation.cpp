// Presentation: single-buffered refreshes from the pixel buffer, the double buffer with its
// back buffer for scaled displays, and clearing.
#include <algorithm>

#include "display/display_record.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"
#include "render/render_target.h"

namespace {

constexpr const char* kScaleQualityHint = "SDL_RENDER_SCALE_QUALITY";

// Destroys the back buffer; the record never keeps naming a destroyed texture as its target.
void DropBackBuffer(DisplayRecord* d) {
  if (d->backBuffer == nullptr) return;
  if (d->currentTarget == d->backBuffer) d->currentTarget = nullptr;
  SDL_DestroyTexture(d->backBuffer);
  d->backBuffer = nullptr;
}

}  // namespace

void RefreshFrame(DisplayRecord* d, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t fullA, int32_t fullB) {
  // A display whose last buffer change failed has nothing to show.
  if (d->pixels == nullptr || d->frameTexture == nullptr) return;
  SelectRenderTarget(d, nullptr);

  bool whole = (fullA != 0 && fullB != 0) || forceFullRefresh != 0 || useDesktopFullscreen != 0;
  int pitch = d->bufferWidth * kPixelBytes;
  if (whole) {
    SDL_UpdateTexture(d->frameTexture, nullptr, d->pixels, pitch);
    SDL_RenderCopy(d->renderer, d->frameTexture, nullptr, nullptr);
  } else {
    // The rectangle comes from the host unchecked: only its part inside the buffer is read.
    int64_t left = std::max<int64_t>(x, 0);
    int64_t top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t{x} + width, d->bufferWidth);
    int64_t bottom = std::min<int64_t>(int64_t{y} + height, d->bufferHeight);
    if (left < right && top < bottom) {
      SDL_Rect r = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
      const uint32_t* start = d->pixels + static_cast<size_t>(r.y) * d->bufferWidth + r.x;
      SDL_UpdateTexture(d->frameTexture, &r, start, pitch);
      SDL_RenderCopy(d->renderer, d->frameTexture, &r, &r);
    }
  }
  SDL_RenderPresent(d->renderer);
}

int32_t BeginDoubleBuffer(DisplayRecord* d) {
  d->doubleBuffer = 1;
  return 0;
}

int32_t EndDoubleBuffer(DisplayRecord* d) {
  d->doubleBuffer = 0;
  DropBackBuffer(d);
  return 0;
}

int32_t Flip(DisplayRecord* d) {
  if (d->backBuffer != nullptr) {
    SDL_SetRenderTarget(d->renderer, nullptr);
    SDL_RenderCopy(d->renderer, d->backBuffer, nullptr, nullptr);
    d->currentTarget = nullptr;
  }
  SDL_RenderPresent(d->renderer);

  // How the host shows the display decides whether the next frame is drawn into a back buffer.
  uint32_t scaledWidth = 0;
  uint32_t scaledHeight = 0;
  uint32_t smoothScaling = 0;
  uint32_t displayFlags = 0;
  const TagItem scalingTags[] = {{kScalingTagWidth, reinterpret_cast<uintptr_t>(&scaledWidth)},
                                 {kScalingTagHeight, reinterpret_cast<uintptr_t>(&scaledHeight)},
                                 {kScalingTagSmooth, reinterpret_cast<uintptr_t>(&smoothScaling)},
                                 {kScalingTagFlags, reinterpret_cast<uintptr_t>(&displayFlags)},
                                 {0, 0}};
  hostApi->graphics->GetDisplayScaling(d, scalingTags);
  if (useDesktopFullscreen) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(d->window, &w, &h);
    scaledWidth = static_cast<uint32_t>(w);
    scaledHeight = static_cast<uint32_t>(h);
    displayFlags |= kDisplayShownScaled;
  }

  bool scaled = (displayFlags & kDisplayShownScaled) != 0 && scaledWidth != 0 && scaledHeight != 0;
  if (!scaled) {
    DropBackBuffer(d);
    return 0;
  }
  if (d->backBuffer != nullptr) return 0;

  if (smoothScaling) SDL_SetHint(kScaleQualityHint, "linear");
  d->backBuffer = SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                    d->bufferWidth, d->bufferHeight);
  SDL_SetHint(kScaleQualityHint, scaleQuality);
  return d->backBuffer != nullptr ? 0 : kErrBackBuffer;
}

int32_t Cls(DisplayRecord* d, uint32_t colour) {
  SDL_SetRenderDrawBlendMode(d->renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(d->renderer, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF,
                         255);
  SDL_RenderClear(d->renderer);
  return 0;
}
