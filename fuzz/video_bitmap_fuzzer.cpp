// AllocVideoBitMap with random sizes, flags and tag lists (pixels, blank, copies of static and
// render-target bitmaps, stretched or transformed by any matrix, smooth scaling), with offscreen
// rendering on and off; then read-back, the alpha method, a draw, and FreeVideoBitMap. The scale
// quality hint must read the configured value again after every allocation.
#include <SDL.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "display/display_record.h"
#include "fuzz/fuzz_support.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"

namespace {

constexpr uint32_t kTags[] = {kVideoTagSource, kVideoTagSourceWidth, kVideoTagSourceHeight,
                              kVideoTagSmooth, kVideoTagMatrix,      kVideoTagDisplay};

// Made once by Start and shared by all inputs; whatever an input changes in their state carries
// over to the next one unless it is put back at the end.
DisplayRecord* display = nullptr;
VideoBitmap* sources[2] = {};

void Start() {
  if (display != nullptr) return;
  fuzz::StartPlugin();
  display = fuzz::OpenFuzzDisplay(64, 48, 64, 48);
  sources[0] =
      fuzz::MakeVideoBitmap(display, 16, 10, 0, std::vector<uint32_t>(16 * 10, 0xC0A08060));
  sources[1] =
      fuzz::MakeVideoBitmap(display, 12, 20, 1, std::vector<uint32_t>(12 * 20, 0xC0A08060));
  SelectRenderTarget(display, nullptr);
}

// Reads the bitmap back and touches every word of the block, so that a block shorter than the
// bitmap shows at once.
void ReadBack(FuzzedDataProvider& in, VideoBitmap* bitmap) {
  // One slot for each possible item: at most four are made, so words[i] stays in range even when
  // the same tag is drawn twice.
  uint32_t words[4] = {};
  std::vector<TagItem> tags;
  size_t items = in.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t i = 0; i < items; ++i)
    tags.push_back({in.ConsumeIntegralInRange<uint32_t>(1, 4),
                    in.ConsumeBool() ? reinterpret_cast<uintptr_t>(&words[i]) : 0});
  tags.push_back({0, 0});
  uint32_t* pixels = ReadVideoPixels(bitmap, tags.data());
  if (pixels == nullptr) return;
  size_t count = static_cast<size_t>(bitmap->width) * bitmap->height;
  // The sum depends on every word, and its low byte then fills the whole block, so neither the
  // reads nor the writes can be dropped as unused. Both run over width × height words, which is
  // count * 4 bytes.
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += pixels[i];
  std::memset(pixels, static_cast<int>(sum & 0xFF), count * 4);
  FreeVideoPixels(pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Start();
  // Taken after Start, so the display and the two sources that outlive the input already exist
  // when the mark is made.
  fuzz::HostMark mark = fuzz::MarkHost();
  FuzzedDataProvider in(data, size);

  // Each input sets this option and the scale quality anew, so an early return below need not
  // restore them for the next input.
  offscreenRender = in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() : 0;
  const char* quality = in.PickValueInArray({"nearest", "linear", "best", "0"});
  // The option text and the SDL hint are set to the same value here; the check after the
  // allocation compares the two.
  std::strcpy(scaleQuality, quality);
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", scaleQuality);

  int32_t width = fuzz::PickInt(in, -2, 80);
  int32_t height = fuzz::PickInt(in, -2, 80);
  // Half of the inputs take all 32 bits at random, the others only the low five, which makes small
  // flag combinations common.
  uint32_t flags = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>()
                                    : in.ConsumeIntegralInRange<uint32_t>(0, 0x1F);
  // This flag decides what the source tag must point to: a VideoBitmap when it is set, an array of
  // pixel words when it is clear.
  bool fromVideo = (flags & kVideoFlagFromVideo) != 0;
  if (fuzz::CostlyPixels(width, height)) return 0;
  // Pixel data for tag 1 holds width × height words, as the host promises.
  std::vector<uint32_t> pixels;
  // The product is taken in 64 bits and capped at 1048576 words, 4 MiB. Outside these limits the
  // vector stays empty and the source tag carries null instead of a block that is too short.
  if (!fromVideo && width > 0 && height > 0 && int64_t{width} * height <= (1 << 20))
    pixels.assign(static_cast<size_t>(width) * height, in.ConsumeIntegral<uint32_t>());

  std::vector<Matrix2x2> matrices;
  // The tags point into this vector. At most eight items are made and each adds at most one
  // matrix, so the reserved room is never exceeded and no pointer goes stale. Raising the item
  // limit means raising this too.
  matrices.reserve(8);
  std::vector<TagItem> tags;
  size_t items = in.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < items; ++i) {
    uint32_t tag = fuzz::PickTag(in, kTags);
    uintptr_t value = 0;
    switch (tag) {
      case kVideoTagSource:
        if (in.ConsumeIntegralInRange<int>(0, 4) == 0)
          value = 0;
        else if (fromVideo)
          value = reinterpret_cast<uintptr_t>(sources[in.ConsumeIntegralInRange<int>(0, 1)]);
        else
          value = reinterpret_cast<uintptr_t>(pixels.empty() ? nullptr : pixels.data());
        break;
      case kVideoTagSourceWidth:
      case kVideoTagSourceHeight:
        // The cast keeps the 32-bit pattern of a negative size: -2 becomes 0xFFFFFFFE with the
        // upper half of the value zero, and the cost check below turns it back into -2.
        value = static_cast<uint32_t>(fuzz::PickInt(in, -2, 40));
        break;
      case kVideoTagMatrix:
        if (in.ConsumeBool()) {
          matrices.push_back(fuzz::PickMatrix(in));
          value = reinterpret_cast<uintptr_t>(&matrices.back());
        }
        break;
      case kVideoTagDisplay:
        value =
            in.ConsumeIntegralInRange<int>(0, 4) != 0 ? reinterpret_cast<uintptr_t>(display) : 0;
        break;
      default:
        value = in.ConsumeIntegral<uintptr_t>();
        break;
    }
    tags.push_back({tag, value});
  }
  tags.push_back({0, 0});

  // A turned copy is built whole by the software renderer, at the size the last source sizes and
  // matrix give.
  if (fromVideo) {
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    const Matrix2x2* matrix = nullptr;
    // Later tags override earlier ones, so a matrix tag with value 0 after a real matrix clears it
    // and the cost check is skipped.
    for (const TagItem& item : tags) {
      if (item.tag == 0) break;
      if (item.tag == kVideoTagSourceWidth) sourceWidth = static_cast<int32_t>(item.value);
      if (item.tag == kVideoTagSourceHeight) sourceHeight = static_cast<int32_t>(item.value);
      if (item.tag == kVideoTagMatrix) matrix = reinterpret_cast<const Matrix2x2*>(item.value);
    }
    if (matrix != nullptr && fuzz::CostlyTransform(sourceWidth, sourceHeight, *matrix)) return 0;
  }
  fuzz::Trace("AllocVideoBitMap %d %d flags %#x offscreen %d", width, height, flags,
              offscreenRender);
  for (const TagItem& item : tags) {
    if (item.tag == 0) break;
    fuzz::Trace("  tag %u value %#lx", item.tag, static_cast<unsigned long>(item.value));
  }
  for (const Matrix2x2& m : matrices) fuzz::Trace("  matrix %g %g %g %g", m.a, m.b, m.c, m.d);
  VideoBitmap* bitmap = AllocVideoBitMap(width, height, flags, tags.data());
  fuzz::Require(std::strcmp(SDL_GetHint("SDL_RENDER_SCALE_QUALITY"), scaleQuality) == 0,
                "the scale quality hint was not put back");
  if (bitmap != nullptr) {
    // The size must come back exactly as asked for, whatever source sizes or matrix the tags gave.
    fuzz::Require(bitmap->width == width && bitmap->height == height && bitmap->display == display,
                  "a video bitmap with the wrong size or display");
    DoVideoBitMapMethod(bitmap, in.ConsumeIntegralInRange<int32_t>(0, 2),
                        in.ConsumeIntegralInRange<uint32_t>(0, 1));
    ReadBack(in, bitmap);
    if (in.ConsumeBool()) {
      BltBitMapControl c = {};
      c.width = bitmap->width;
      c.height = bitmap->height;
      c.opacity = -1;
      // The draw goes between the begin and end calls of the display, and the bitmap is freed only
      // after the end call.
      BeginDoubleBuffer(display);
      BltBitMap(bitmap, display, &c, kBltSourceVideo);
      EndDoubleBuffer(display);
    }
    FreeVideoBitMap(bitmap);
  }
  // Puts the shared display back to drawing without a bitmap target and flushes the queued work
  // before the host state is compared with the mark.
  offscreenRender = 0;
  SelectRenderTarget(display, nullptr);
  fuzz::FlushRenderer(display);
  fuzz::CheckHost(mark);
  return 0;
}
