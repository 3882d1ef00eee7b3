// Video bitmaps: the host's hardware brushes, held as textures of one display's renderer.
#include "render/video_bitmap.h"

#include "plugin/entry_points.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"
#include "render/render_target.h"

namespace {

constexpr const char* kScaleQualityHint = "SDL_RENDER_SCALE_QUALITY";

// Tags ReadVideoPixels fills.

SDL_BlendMode BlendModeFor(uint32_t hasAlpha) {
  return hasAlpha != 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
}

// Bytes of width × height ARGB words; false when that or a row's byte count overflows, which
// counts like a failed allocation.
bool ArgbBytes(int32_t width, int32_t height, size_t* bytes) {
  size_t rowBytes;
  return BufferBytes(width, 1, kPixelBytes, &rowBytes) &&
         BufferBytes(width, height, kPixelBytes, bytes);
}

SDL_Texture* CreateTexture(DisplayRecord* d, int access, int32_t width, int32_t height) {
  return SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, access, width, height);
}

// Destroys a texture the plug-in made; the display never keeps naming it as its target.
void DestroyTexture(DisplayRecord* d, SDL_Texture* texture) {
  if (d->currentTarget == texture) d->currentTarget = nullptr;
  SDL_DestroyTexture(texture);
}

bool DisplayIsOpen(const DisplayRecord* d) {
  for (const DisplayRecord* open = displayList; open != nullptr; open = open->next)
    if (open == d) return true;
  return false;
}

// The texture of a copy from another video bitmap, stretched or transformed.
SDL_Texture* CopyFromVideoBitmap(DisplayRecord* d, int32_t width, int32_t height,
                                 const TagItem* tags, uint32_t* hasAlpha) {
  uintptr_t value = 0;
  if (!LastTag(tags, kVideoTagSource, &value) || value == 0) return nullptr;
  auto* source = reinterpret_cast<VideoBitmap*>(value);
  // A texture larger than any pixel buffer the plug-in makes fails like a refused allocation.
  size_t bytes;
  if (!ArgbBytes(width, height, &bytes)) return nullptr;
  SDL_Texture* texture = CreateTexture(d, SDL_TEXTUREACCESS_TARGET, width, height);
  if (texture == nullptr) return nullptr;
  SelectRenderTarget(d, texture);
  SDL_SetTextureBlendMode(source->texture, SDL_BLENDMODE_NONE);
  uintptr_t matrix = 0;
  LastTag(tags, kVideoTagMatrix, &matrix);
  if (matrix == 0) {
    SDL_RenderCopy(d->renderer, source->texture, nullptr, nullptr);
  } else {
    uintptr_t sourceWidth = 0;
    uintptr_t sourceHeight = 0;
    LastTag(tags, kVideoTagSourceWidth, &sourceWidth);
    LastTag(tags, kVideoTagSourceHeight, &sourceHeight);
    RenderTransformed(d, 0, 0, reinterpret_cast<const Matrix2x2*>(matrix), TagLowWord(sourceWidth),
                      TagLowWord(sourceHeight), width, height, source->texture, 1);
  }
  SDL_SetTextureBlendMode(source->texture, BlendModeFor(source->hasAlpha));
  *hasAlpha = source->hasAlpha;
  return texture;
}

// The texture of a bitmap made from pixel data, or transparent black without any.
SDL_Texture* MakeFromPixels(DisplayRecord* d, int32_t width, int32_t height, uint32_t flags,
                            const TagItem* tags, uint32_t* hasAlpha) {
  size_t bytes;
  if (!ArgbBytes(width, height, &bytes)) return nullptr;
  uintptr_t value = 0;
  LastTag(tags, kVideoTagSource, &value);
  const void* pixels = reinterpret_cast<const void*>(value);
  void* blank = nullptr;
  if (pixels == nullptr) {
    blank = hostApi->core->AllocMemZeroed(bytes, 1);
    if (blank == nullptr) return nullptr;
    pixels = blank;
  }
  int pitch = width * kPixelBytes;
  SDL_Texture* texture = nullptr;
  if (offscreenRender == 0) {
    texture = CreateTexture(d, SDL_TEXTUREACCESS_STATIC, width, height);
    if (texture != nullptr) SDL_UpdateTexture(texture, nullptr, pixels, pitch);
  } else {
    // Only a target texture can be drawn into; its pixels arrive through a static one.
    texture = CreateTexture(d, SDL_TEXTUREACCESS_TARGET, width, height);
    if (texture != nullptr) {
      SDL_Texture* upload = CreateTexture(d, SDL_TEXTUREACCESS_STATIC, width, height);
      if (upload == nullptr) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
      } else {
        SDL_UpdateTexture(upload, nullptr, pixels, pitch);
        // Copied unchanged: blending onto the new texture would alter every translucent pixel.
        SDL_SetTextureBlendMode(upload, SDL_BLENDMODE_NONE);
        SelectRenderTarget(d, texture);
        SDL_RenderCopy(d->renderer, upload, nullptr, nullptr);
        SDL_DestroyTexture(upload);
      }
    }
  }
  if (blank != nullptr) hostApi->core->FreeMem(blank);
  *hasAlpha = (flags & kVideoFlagAlpha) != 0 ? 1 : 0;
  return texture;
}

}  // namespace

VideoBitmap* AllocVideoBitMap(int32_t width, int32_t height, uint32_t flags, const TagItem* tags) {
  uintptr_t value = 0;
  if (TagListEmpty(tags) || !LastTag(tags, kVideoTagDisplay, &value) || value == 0) return nullptr;
  auto* d = reinterpret_cast<DisplayRecord*>(value);

  auto* bitmap = static_cast<VideoBitmap*>(hostApi->core->AllocMemZeroed(sizeof(VideoBitmap), 1));
  if (bitmap == nullptr) return nullptr;

  // SDL reads the scale quality when it makes a texture.
  uintptr_t smoothTag = 0;
  bool smooth = (flags & kVideoFlagSmooth) != 0 ||
                (LastTag(tags, kVideoTagSmooth, &smoothTag) && smoothTag != 0);
  if (smooth) SDL_SetHint(kScaleQualityHint, "linear");

  uint32_t hasAlpha = 0;
  SDL_Texture* texture = (flags & kVideoFlagFromVideo) != 0
                             ? CopyFromVideoBitmap(d, width, height, tags, &hasAlpha)
                             : MakeFromPixels(d, width, height, flags, tags, &hasAlpha);

  if (smooth) SDL_SetHint(kScaleQualityHint, scaleQuality);
  if (texture == nullptr) {
    hostApi->core->FreeMem(bitmap);
    return nullptr;
  }
  bitmap->texture = texture;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->hasAlpha = hasAlpha;
  bitmap->display = d;
  SDL_SetTextureBlendMode(texture, BlendModeFor(hasAlpha));
  return bitmap;
}

void FreeVideoBitMap(VideoBitmap* bitmap) {
  if (bitmap == nullptr) return;
  // A closed display's renderer took its textures with it.
  if (DisplayIsOpen(bitmap->display)) DestroyTexture(bitmap->display, bitmap->texture);
  hostApi->core->FreeMem(bitmap);
}

uint32_t* ReadVideoPixels(VideoBitmap* bitmap, const TagItem* tags) {
  DisplayRecord* d = bitmap->display;
  size_t bytes;
  if (!ArgbBytes(bitmap->width, bitmap->height, &bytes)) return nullptr;
  int pitch = bitmap->width * kPixelBytes;
  // Never more than the bitmap's size is read, whatever the renderer's viewport says.
  SDL_Rect whole = {0, 0, bitmap->width, bitmap->height};

  int access = 0;
  SDL_QueryTexture(bitmap->texture, nullptr, &access, nullptr, nullptr);
  uint32_t* pixels = nullptr;
  if (access == SDL_TEXTUREACCESS_TARGET) {
    SelectRenderTarget(d, bitmap->texture);
    pixels = static_cast<uint32_t*>(hostApi->core->AllocMem(bytes));
    if (pixels == nullptr) return nullptr;
    SDL_RenderReadPixels(d->renderer, &whole, SDL_PIXELFORMAT_ARGB8888, pixels, pitch);
  } else {
    // A static texture cannot be read: copy it into a temporary target first.
    SDL_Texture* copy = CreateTexture(d, SDL_TEXTUREACCESS_TARGET, bitmap->width, bitmap->height);
    if (copy == nullptr) return nullptr;
    SelectRenderTarget(d, copy);
    SDL_SetTextureBlendMode(bitmap->texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(d->renderer, bitmap->texture, nullptr, nullptr);
    SDL_SetTextureBlendMode(bitmap->texture, BlendModeFor(bitmap->hasAlpha));
    pixels = static_cast<uint32_t*>(hostApi->core->AllocMem(bytes));
    if (pixels != nullptr)
      SDL_RenderReadPixels(d->renderer, &whole, SDL_PIXELFORMAT_ARGB8888, pixels, pitch);
    DestroyTexture(d, copy);
    SelectRenderTarget(d, nullptr);
    if (pixels == nullptr) return nullptr;
  }

  if (tags != nullptr) {
    for (const TagItem* item = tags; item->tag != 0; ++item) {
      auto* word = reinterpret_cast<uint32_t*>(item->value);
      if (word == nullptr) continue;
      if (item->tag == kVideoPixelsTagAlpha) *word = bitmap->hasAlpha;
      if (item->tag == kVideoPixelsTagFormat) *word = kPixelFormatArgb;
    }
  }
  return pixels;
}

void FreeVideoPixels(uint32_t* pixels) {
  hostApi->core->FreeMem(pixels);
}

int32_t DoVideoBitMapMethod(VideoBitmap* bitmap, int32_t method, uint32_t value) {
  if (method == kVideoMethodAlpha) bitmap->hasAlpha = value;
  return 0;
}
