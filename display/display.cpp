// Displays: SDL window, renderer, frame texture and pixel buffer per host display.
#include <cstring>

#include "display/display_record.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "plugin/values.h"

// Builds and tears down the SDL objects behind a host display and finds the display an SDL window
// id belongs to. OpenDisplay creates record, window, renderer, then frame texture and pixels,
// undoing the earlier steps if one fails, and links the record into displayList last. The window
// carries a pointer to its record as window data, which DisplayFromWindowId reads back and
// remembers for the next call. CloseDisplay must clear that memory before the record is freed.
// CreateFrameTexture serves both opening and later buffer size changes.
DisplayRecord* displayList = nullptr;

namespace {

constexpr const char* kScaleQualityHint = "SDL_RENDER_SCALE_QUALITY";

// Window flags by kind of display.
constexpr uint32_t kWindowDesktopFullscreen = SDL_WINDOW_FULLSCREEN_DESKTOP;  // 0x1001
constexpr uint32_t kWindowFullscreen = SDL_WINDOW_FULLSCREEN;                 // 0x1
constexpr uint32_t kWindowHidden = SDL_WINDOW_HIDDEN;                         // 0x8
constexpr uint32_t kWindowBorderless = SDL_WINDOW_BORDERLESS;                 // 0x10
constexpr uint32_t kWindowResizable = SDL_WINDOW_RESIZABLE;                   // 0x20

// The window flags for the host's display flags. A borderless display at (0, 0) with the size of
// the first monitor becomes desktop full-screen, and its display flags say full-screen from then
// on.
uint32_t ChooseWindowFlags(uint32_t* flags, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Full-screen wins over borderless when both flags are set. Desktop full-screen keeps the
  // monitor's current mode, while the other kind switches it.
  if (*flags & kDisplayFullscreen)
    return useDesktopFullscreen ? kWindowDesktopFullscreen : kWindowFullscreen;
  if (*flags & kDisplayBorderless) {
    if (x == 0 && y == 0) {
      SDL_Rect bounds;
      // With empty bounds no display of positive size matches, so it stays a borderless window.
      if (SDL_GetDisplayBounds(0, &bounds) != 0) bounds = {0, 0, 0, 0};
      // On a 1920x1080 first monitor, 1920x1080 at (0, 0) becomes full-screen, but 1920x1079 stays
      // borderless.
      if (width == bounds.w && height == bounds.h) {
        *flags = (*flags & ~kDisplayBorderless) | kDisplayFullscreen;
        return kWindowDesktopFullscreen;
      }
    }
    // Windowed kinds start hidden so that OpenDisplay can present a black frame before showing
    // them.
    uint32_t windowFlags = kWindowHidden | kWindowBorderless;
    if (*flags & kDisplaySizeable) windowFlags |= kWindowResizable;
    return windowFlags;
  }
  uint32_t windowFlags = kWindowHidden;
  if (*flags & kDisplaySizeable) windowFlags |= kWindowResizable;
  return windowFlags;
}

// DisplayFromWindowId's last answer: the events of a drain mostly come from one window, and the
// window data lookup costs more than the rest of a key event's translation.
uint32_t lookupWindowId = 0;
DisplayRecord* lookupDisplay = nullptr;

void FreeRecord(DisplayRecord* d) {
  hostApi->core->FreeMem(d);
}

}  // namespace

DisplayRecord* OpenDisplay(const char* title, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t flags, const TagItem* tags) {
  if (TagListEmpty(tags)) return nullptr;
  uintptr_t value = 0;
  int32_t bufferWidth = LastTag(tags, kDisplayTagBufferWidth, &value) ? TagLowWord(value) : 0;
  value = 0;
  int32_t bufferHeight = LastTag(tags, kDisplayTagBufferHeight, &value) ? TagLowWord(value) : 0;
  // A missing size tag counts as 0, so both sizes are required.
  if (bufferWidth == 0 || bufferHeight == 0) return nullptr;

  // The zeroed record matters: CreateFrameTexture frees non-null textures and pixels, and a null
  // next ends the display list.
  auto* d = static_cast<DisplayRecord*>(hostApi->core->AllocMemZeroed(sizeof(DisplayRecord), 1));
  if (d == nullptr) return nullptr;
  value = 0;
  if (LastTag(tags, kDisplayTagHostDisplay, &value))
    d->hostDisplay = reinterpret_cast<void*>(value);
  value = 0;
  if (LastTag(tags, kDisplayTagLinear, &value)) d->linearScaling = static_cast<uint32_t>(value);
  d->width = width;
  d->height = height;
  d->bufferWidth = bufferWidth;
  d->bufferHeight = bufferHeight;
  d->scaleX = 1.0;
  d->scaleY = 1.0;

  char* converted = nullptr;
  // If the conversion fails, converted stays null and the window gets the title unconverted.
  if (TitleNeedsConversion(title)) converted = hostApi->runtime->ConvertString(title, 0, 1, 0);

  // This may turn borderless into full-screen in flags, which selects the branch taken after the
  // texture is made.
  uint32_t windowFlags = ChooseWindowFlags(&flags, x, y, width, height);
  d->window =
      SDL_CreateWindow(converted != nullptr ? converted : title, x, y, width, height, windowFlags);
  if (converted != nullptr) hostApi->runtime->FreeString(converted);
  if (d->window == nullptr) {
    FreeRecord(d);
    return nullptr;
  }
  SDL_SetWindowData(d->window, kDisplayWindowDataKey, d);

  uint32_t rendererFlags = 0;
  if (enableVsync) rendererFlags |= SDL_RENDERER_PRESENTVSYNC;
  if (useSoftwareRenderer) rendererFlags |= SDL_RENDERER_SOFTWARE;
  d->renderer = SDL_CreateRenderer(d->window, -1, rendererFlags);
  if (d->renderer == nullptr) {
    SDL_DestroyWindow(d->window);
    FreeRecord(d);
    return nullptr;
  }

  // A failed CreateFrameTexture leaves no texture or pixels behind, so only renderer, window and
  // record are undone here.
  if (CreateFrameTexture(d, bufferWidth, bufferHeight) != 0) {
    SDL_DestroyRenderer(d->renderer);
    SDL_DestroyWindow(d->window);
    FreeRecord(d);
    return nullptr;
  }

  // Every matching tag gets its 1 written, not just the last one, and only once nothing further
  // can make the open fail.
  for (const TagItem* item = tags; item->tag != 0; ++item) {
    if ((item->tag == kDisplayTagDone1 || item->tag == kDisplayTagDone2) && item->value != 0)
      *reinterpret_cast<uint32_t*>(item->value) = 1;
  }

  if (flags & kDisplayFullscreen) {
    if (flags & kDisplayNoScreenSaver) SDL_DisableScreenSaver();
    if (useDesktopFullscreen) {
      int realWidth = 0;
      int realHeight = 0;
      SDL_GetWindowSize(d->window, &realWidth, &realHeight);
      // The scale turns window coordinates into host ones: a width of 1280 on a 2560 wide desktop
      // gives 0.5, so a mouse x of 1000 is reported as 500. A zero size keeps 1.0.
      if (realWidth > 0) d->scaleX = static_cast<double>(width) / realWidth;
      if (realHeight > 0) d->scaleY = static_cast<double>(height) / realHeight;
    }
  } else {
    // A windowed display is shown only once its first frame is black.
    size_t bytes = 0;
    BufferBytes(d->bufferWidth, d->bufferHeight, kPixelBytes, &bytes);
    std::memset(d->pixels, 0, bytes);
    SDL_UpdateTexture(d->frameTexture, nullptr, d->pixels, d->bufferWidth * kPixelBytes);
    SDL_RenderCopy(d->renderer, d->frameTexture, nullptr, nullptr);
    SDL_RenderPresent(d->renderer);
    SDL_ShowWindow(d->window);
    if (flags & kDisplayNoScreenSaver) SDL_DisableScreenSaver();
  }

  // Event translation tests these flags to keep resizes of full-screen windows from the host.
  d->windowFlags = windowFlags;
  DisplayRecord** link = &displayList;
  while (*link != nullptr) link = &(*link)->next;
  *link = d;
  return d;
}

int32_t CloseDisplay(DisplayRecord* d) {
  // Only pointers are compared, so null or an unlisted display returns 0 without being
  // dereferenced. The link found also serves to unlink the record, even at the head.
  DisplayRecord** link = &displayList;
  while (*link != nullptr && *link != d) link = &(*link)->next;
  if (*link == nullptr) return 0;
  ForgetWindowLookup();

  // Textures go before their renderer, because SDL_DestroyRenderer frees the ones still left and
  // their pointers would then be stale.
  if (d->backBuffer != nullptr) SDL_DestroyTexture(d->backBuffer);
  if (d->frameTexture != nullptr) SDL_DestroyTexture(d->frameTexture);
  d->backBuffer = nullptr;
  d->frameTexture = nullptr;
  d->currentTarget = nullptr;
  SDL_DestroyRenderer(d->renderer);
  SDL_DestroyWindow(d->window);
  if (d->pixels != nullptr) hostApi->core->FreeMem(d->pixels);
  *link = d->next;
  FreeRecord(d);
  return 0;
}

int32_t ChangeBufferSize(DisplayRecord* d, int32_t bufferWidth, int32_t bufferHeight) {
  return CreateFrameTexture(d, bufferWidth, bufferHeight);
}

// The old texture and pixels are released first, so after a failure both are null while
// bufferWidth and bufferHeight keep their former values.
int32_t CreateFrameTexture(DisplayRecord* d, int32_t w, int32_t h) {
  if (d->frameTexture != nullptr) {
    // The render target must not keep pointing at the destroyed texture.
    if (d->currentTarget == d->frameTexture) d->currentTarget = nullptr;
    SDL_DestroyTexture(d->frameTexture);
    d->frameTexture = nullptr;
  }
  if (d->pixels != nullptr) {
    hostApi->core->FreeMem(d->pixels);
    d->pixels = nullptr;
  }

  // Negative sizes and byte counts beyond what one block may hold fail like a refused allocation.
  size_t bytes = 0;
  if (!BufferBytes(w, h, kPixelBytes, &bytes)) return kErrNoMemory;
  d->pixels = static_cast<uint32_t*>(hostApi->core->AllocMem(bytes));
  if (d->pixels == nullptr) return kErrNoMemory;

  // SDL reads this hint when a texture is created, so it is set just around the call.
  if (d->linearScaling) SDL_SetHint(kScaleQualityHint, "linear");
  d->frameTexture =
      SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  // Other textures keep the configured quality.
  if (d->linearScaling) SDL_SetHint(kScaleQualityHint, scaleQuality);
  if (d->frameTexture == nullptr) {
    hostApi->core->FreeMem(d->pixels);
    d->pixels = nullptr;
    return errTexture;
  }

  d->bufferWidth = w;
  d->bufferHeight = h;
  return 0;
}

void DetermineBorderSizes(void*, int32_t* left, int32_t* right, int32_t* top, int32_t* bottom) {
  // The plug-in's windows report no borders.
  if (left != nullptr) *left = 0;
  if (right != nullptr) *right = 0;
  if (top != nullptr) *top = 0;
  if (bottom != nullptr) *bottom = 0;
}

DisplayRecord* DisplayFromWindowId(uint32_t windowId) {
  if (lookupDisplay != nullptr && windowId == lookupWindowId) return lookupDisplay;
  SDL_Window* window = SDL_GetWindowFromID(windowId);
  if (window == nullptr) return nullptr;
  auto* d = static_cast<DisplayRecord*>(SDL_GetWindowData(window, kDisplayWindowDataKey));
  // Only a found display is remembered, as a null lookupDisplay means there is no remembered
  // answer.
  if (d != nullptr) {
    lookupWindowId = windowId;
    lookupDisplay = d;
  }
  return d;
}

bool TitleNeedsConversion(const char* title) {
  if (hostTextUtf8 || title == nullptr) return false;
  // The bytes are read as unsigned because plain char may be signed: 0xE9 would then be -23 and
  // fail the test against 0x80.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(title); *p != 0; ++p)
    if (*p >= 0x80) return true;
  return false;
}

void ForgetWindowLookup() {
  lookupWindowId = 0;
  lookupDisplay = nullptr;
}
