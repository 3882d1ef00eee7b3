// BltBitMap on every path with random controls: rectangles, flags, masks and alpha channels,
// palettes and transparent pens, matrices (NaN and infinities included), anchors and opacities.
// Sources are host bitmaps (32-bit and 8-bit pens) and video bitmaps (static and render-target
// textures); destinations are a small display (single-buffered, double-buffered, shown scaled
// with a back buffer) and video bitmaps.
#include <SDL.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <memory>
#include <vector>

#include "display/display_record.h"
#include "fuzz/fuzz_support.h"
#include "host/bitmaps.h"
#include "host/events.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"

namespace {

constexpr int32_t kBufferWidth = 48;
constexpr int32_t kBufferHeight = 32;

// What the blits draw from and into. It is built once and kept for the whole process, so pictures
// drawn into the video bitmaps carry over from blit to blit.
struct Scene {
  DisplayRecord* display = nullptr;
  std::unique_ptr<host::HostBitmap> argb;
  std::unique_ptr<host::HostBitmap> pens;
  std::unique_ptr<host::HostMask> masks[2];
  std::unique_ptr<host::HostAlpha> alphas[2];
  uint32_t palette[256];
  VideoBitmap* videoTarget = nullptr;
  VideoBitmap* videoStatic = nullptr;
};

Scene* scene = nullptr;

// The product wraps at 32 bits. Pixel 1 is 0x01030507 and pixel 2 is 0x02060A0E, so neighbours
// differ in all four bytes and a misplaced pixel or a swapped channel shows.
std::vector<uint32_t> Pattern(int32_t width, int32_t height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x01030507u * static_cast<uint32_t>(i);
  return pixels;
}

// Runs its body for the first input only. The plug-in must be started before the display opens,
// and the display must exist before the video bitmaps that are made for it.
void Start() {
  if (scene != nullptr) return;
  fuzz::StartPlugin();
  scene = new Scene;
  scene->display = fuzz::OpenFuzzDisplay(64, 48, kBufferWidth, kBufferHeight);
  scene->argb = host::MakeArgbBitmap(40, 30, Pattern(40, 30), 44);
  std::vector<uint8_t> pens(33 * 17);
  // The cast keeps the low byte, so the pens run through the whole range: item 36 is 252 and item
  // 37 is 259 - 256 = 3.
  for (size_t i = 0; i < pens.size(); ++i) pens[i] = static_cast<uint8_t>(i * 7);
  scene->pens = host::MakePenBitmap(33, 17, pens, std::vector<uint32_t>(256, 0xFF00FF00), 40);
  std::vector<uint8_t> shown(40 * 30);
  // The values repeat 0, 1, 2. The same 1200 bytes serve the small mask and alpha channel too,
  // which need only the first 15 and 14 of them.
  for (size_t i = 0; i < shown.size(); ++i) shown[i] = static_cast<uint8_t>(i % 3);
  scene->masks[0] = host::MakeMask(40, 30, shown);
  // Much smaller than the bitmaps, so a blit wider than 5 or higher than 3 reaches past the mask's
  // edges.
  scene->masks[1] = host::MakeMask(5, 3, shown);
  scene->alphas[0] = host::MakeAlphaChannel(40, 30, shown);
  scene->alphas[1] = host::MakeAlphaChannel(7, 2, shown);
  // An opaque grey ramp: entry 1 is 0xFF010101 and entry 255 is 0xFFFFFFFF.
  for (uint32_t i = 0; i < 256; ++i) scene->palette[i] = 0xFF000000u | (i * 0x010101u);
  scene->videoTarget = fuzz::MakeVideoBitmap(scene->display, 24, 16, 1, Pattern(24, 16), 0);
  scene->videoStatic = fuzz::MakeVideoBitmap(scene->display, 20, 12, 0, Pattern(20, 12));
  SelectRenderTarget(scene->display, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Start comes before the mark, so that the scene, which is never freed, is not made between
  // MarkHost and CheckHost.
  Start();
  DisplayRecord* d = scene->display;
  fuzz::HostMark mark = fuzz::MarkHost();
  FuzzedDataProvider in(data, size);

  forceFullRefresh = in.ConsumeBool();
  hostApi8 = in.ConsumeIntegralInRange<int>(0, 3) != 0;
  int mode = in.ConsumeIntegralInRange<int>(0, 2);
  fuzz::Trace("mode %d, full refresh %d, host 8 %d", mode, forceFullRefresh, hostApi8);
  // Mode 0 stays single-buffered, mode 1 is double-buffered, and mode 2 adds scaling and a first
  // Flip on top of double buffering.
  if (mode >= 1) BeginDoubleBuffer(d);
  if (mode == 2) {
    host::SetDisplayScaling(d, {96, 64, in.ConsumeIntegral<uint32_t>(), 0x20});
    Flip(d);
  }

  std::vector<Matrix2x2> matrices;
  // c.matrix points into this vector. At most 8 matrices are added, so with room for 16 it never
  // reallocates and the pointers hold.
  matrices.reserve(16);
  int blits = in.ConsumeIntegralInRange<int>(1, 8);
  for (int i = 0; i < blits && in.remaining_bytes() > 0; ++i) {
    // The two video bits tell BltBitMap what its untyped pointers lead to. They are cleared from
    // the random word and set again below only where a video bitmap is really passed.
    uint32_t flags = in.ConsumeIntegral<uint32_t>() & ~(kBltSourceVideo | kBltDestVideo);
    void* source = nullptr;
    VideoBitmap* videoSource = nullptr;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        source = scene->argb.get();
        break;
      case 1:
        source = scene->pens.get();
        break;
      case 2:
        videoSource = scene->videoTarget;
        break;
      default:
        videoSource = scene->videoStatic;
        break;
    }
    if (videoSource != nullptr) {
      source = videoSource;
      flags |= kBltSourceVideo;
    }
    void* destination = d;
    // Values 2 and 3 keep the display, so about half of the blits go there.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        destination = scene->videoTarget;
        flags |= kBltDestVideo;
        break;
      case 1:
        destination = scene->videoStatic;
        flags |= kBltDestVideo;
        break;
      default:
        break;
    }

    BltBitMapControl c = {};
    c.srcX = fuzz::PickCoordinate(in);
    c.srcY = fuzz::PickCoordinate(in);
    c.dstX = fuzz::PickCoordinate(in);
    c.dstY = fuzz::PickCoordinate(in);
    c.width = fuzz::PickCoordinate(in);
    c.height = fuzz::PickCoordinate(in);
    c.fullRefreshA = in.ConsumeIntegralInRange<int32_t>(-1, 1);
    c.fullRefreshB = in.ConsumeIntegralInRange<int32_t>(-1, 1);
    c.unused = in.ConsumeIntegral<uint32_t>();
    int maskChoice = in.ConsumeIntegralInRange<int>(0, 3);
    // Choices 2 and 3 mean no mask, and the alpha channel below is chosen the same way. Both can
    // be present in one blit.
    c.mask = maskChoice < 2 ? scene->masks[maskChoice].get() : nullptr;
    int alphaChoice = in.ConsumeIntegralInRange<int>(0, 3);
    c.alpha = alphaChoice < 2 ? scene->alphas[alphaChoice].get() : nullptr;
    if (in.ConsumeBool()) {
      matrices.push_back(fuzz::PickMatrix(in));
      c.matrix = &matrices.back();
    }
    c.anchorX = fuzz::PickDouble(in);
    c.anchorY = fuzz::PickDouble(in);
    c.opacity = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int32_t>();
    c.palette = in.ConsumeIntegralInRange<int>(0, 3) != 0 ? scene->palette : nullptr;
    // The range goes past both ends of the 256 pens, and -1 is drawn for about half of the blits.
    c.transparentPen = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int32_t>(-2, 300);

    // Host bitmaps read through a block of width × height words on the renderer paths.
    bool readsBlock = videoSource == nullptr && (destination != d || d->doubleBuffer != 0);
    // The skip comes after the whole control block has been read, so the next blit continues from
    // the same place in the input whether or not this one ran. It also passes over the Flip at the
    // end of the loop.
    if (readsBlock && fuzz::CostlyPixels(c.width, c.height)) continue;
    // A video source is measured by its own size under the matrix, not by the width and height in
    // the control block.
    if (videoSource != nullptr && c.matrix != nullptr &&
        fuzz::CostlyTransform(videoSource->width, videoSource->height, *c.matrix))
      continue;
    fuzz::Trace(
        "BltBitMap %s -> %s flags %#x src %d %d dst %d %d size %d %d full %d %d mask %d alpha %d "
        "anchor %g %g opacity %d palette %d pen %d",
        source == scene->argb.get()         ? "argb"
        : source == scene->pens.get()       ? "pens"
        : videoSource == scene->videoTarget ? "video target"
                                            : "video static",
        destination == d ? (d->doubleBuffer ? "double-buffered display" : "display")
        : destination == scene->videoTarget ? "video target"
                                            : "video static",
        flags, c.srcX, c.srcY, c.dstX, c.dstY, c.width, c.height, c.fullRefreshA, c.fullRefreshB,
        maskChoice, alphaChoice, c.anchorX, c.anchorY, c.opacity, c.palette != nullptr,
        c.transparentPen);
    if (c.matrix != nullptr)
      fuzz::Trace("  matrix %g %g %g %g", c.matrix->a, c.matrix->b, c.matrix->c, c.matrix->d);
    BltBitMap(source, destination, &c, flags);
    // Presents after about one blit in four, so that several blits can also pile up before a Flip.
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) Flip(d);
  }
  // SDL queues its drawing, so the queue is run here while the input's display mode is still in
  // force.
  fuzz::FlushRenderer(d);

  // The display outlives this input, so double buffering, scaling and hostApi8 are put back for
  // the next one. forceFullRefresh needs no reset, as each input sets it before drawing.
  EndDoubleBuffer(d);
  host::ClearDisplayScaling(d);
  hostApi8 = 1;
  fuzz::FlushRenderer(d);
  fuzz::CheckHost(mark);
  return 0;
}
