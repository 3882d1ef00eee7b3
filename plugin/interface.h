// What the host and the plug-in exchange through the entry points besides the host's services:
// the blit control record and its matrix, the flags and tags of the display, drawing, video
// bitmap, memory bitmap and audio entry points, the host event types and the monitor lists. The
// host includes this header; the plug-in's own records stay in its folders.
#pragma once

#include <cstddef>
#include <cstdint>

// A transformation: a point (x, y) becomes (a·x + c·y, b·x + d·y).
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

// Display flags of OpenDisplay (host values).
constexpr uint32_t kDisplayBorderless = 0x1;
constexpr uint32_t kDisplaySizeable = 0x2;
constexpr uint32_t kDisplayFullscreen = 0x400;
constexpr uint32_t kDisplayNoScreenSaver = 0x800;

// Tags of OpenDisplay.
constexpr uint32_t kDisplayTagBufferWidth = 1;
constexpr uint32_t kDisplayTagBufferHeight = 2;
constexpr uint32_t kDisplayTagDone1 = 3;
constexpr uint32_t kDisplayTagDone2 = 4;
constexpr uint32_t kDisplayTagHostDisplay = 5;
constexpr uint32_t kDisplayTagLinear = 12;

// Every display's SDL window carries the display's handle as window data under this key.
constexpr const char* kDisplayWindowDataKey = "sdlw";

// SetDisplayAttributes tag: nonzero, the host handles a close request itself.
constexpr uint32_t kAttributeHostHandlesClose = 1;

// GetDisplayScaling tags (each value points at a word the host fills) and the flag of tag 5 that
// says the host shows the display scaled.
constexpr uint32_t kScalingTagFlags = 5;
constexpr uint32_t kScalingTagWidth = 6;
constexpr uint32_t kScalingTagHeight = 7;
constexpr uint32_t kScalingTagSmooth = 8;
constexpr uint32_t kDisplayShownScaled = 0x20;

// WaitEvents tag: points at the mask of task signals to watch.
constexpr uint32_t kWaitTagSignals = 1;

// Host event types.
constexpr int32_t kEventMouse = 3;
constexpr int32_t kEventKey = 4;
constexpr int32_t kEventClose = 5;
constexpr int32_t kEventSize = 6;
constexpr int32_t kEventMove = 7;
constexpr int32_t kEventShow = 8;
constexpr int32_t kEventActivate = 9;
constexpr int32_t kEventCharacter = 10;
constexpr int32_t kEventWheel = 13;

// Monitor and screen-mode lists made by GetMonitorInfo; each ends with a record of zeros.
constexpr int32_t kMonitorInfoMonitors = 0;
constexpr int32_t kMonitorInfoModes = 1;
struct MonitorRecord {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
static_assert(sizeof(MonitorRecord) == 16);
struct ScreenModeRecord {
  int32_t width;
  int32_t height;
  int32_t depth;
};
static_assert(sizeof(ScreenModeRecord) == 12);

// SetPointer types.
constexpr int32_t kPointerDefault = 0;
constexpr int32_t kPointerBusy = 1;
constexpr int32_t kPointerCustom = 2;

// The show values of ShowHideDisplay (hiding minimises the window; any value but 0 restores it)
// and of ShowHidePointer, which passes other values on to SDL: -1 asks whether the pointer shows
// without changing it.
constexpr int32_t kShowHideHide = 0;
constexpr int32_t kShowHideShow = 1;
constexpr int32_t kShowHideQuery = -1;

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

// ReadVideoPixels tags (each value points at a word the plug-in fills) and the one method of
// DoVideoBitMapMethod.
constexpr uint32_t kVideoPixelsTagAlpha = 1;
constexpr uint32_t kVideoPixelsTagFormat = 2;
constexpr int32_t kVideoMethodAlpha = 1;

// The bits of the display adapter mask with which the plug-in takes over the host's memory
// bitmaps (require option "usebitmapadapter").
constexpr uint32_t kAdapterMemoryBitmaps = 0x4020;

// Memory bitmap types, AllocBitMap's flag and tags, and GetBitMapAttr's attributes.
constexpr int32_t kSoftBitmapArgb = 0;
constexpr int32_t kSoftBitmapPens = 1;
constexpr int32_t kSoftBitmapBits = 2;
constexpr int32_t kSoftBitmapPens2 = 3;
constexpr uint32_t kSoftBitmapFlagClear = 0x1;
constexpr uint32_t kSoftBitmapTagData = 2;
constexpr uint32_t kSoftBitmapTagBytesPerRow = 3;
constexpr int32_t kSoftBitmapAttrWidth = 0;
constexpr int32_t kSoftBitmapAttrHeight = 1;
constexpr int32_t kSoftBitmapAttrBytesPerRow = 2;

// SetChannelAttributes tag: the channel's volume (64 plays a full-scale sample at full scale).
constexpr uint32_t kChannelTagVolume = 1;
