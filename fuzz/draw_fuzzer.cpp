// RectFill, WritePixel and Line with random coordinates and colours into a small display
// (single-buffered with whole or partial refreshes, double-buffered, shown scaled with a back
// buffer, or without a pixel buffer after a failed size change) and into video bitmaps with
// render-target and static textures.
#include <SDL.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "display/display_record.h"
#include "fuzz/fuzz_support.h"
#include "host/events.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"
#include "render/render_target.h"
#include "render/video_bitmap.h"

namespace {

constexpr int32_t kBufferWidth = 48;
constexpr int32_t kBufferHeight = 32;

// Made by the first input and shared by the later ones, which is why Restore has to undo what
// SetUp changes.
DisplayRecord* display = nullptr;
VideoBitmap* targetBitmap = nullptr;
VideoBitmap* staticBitmap = nullptr;

void Start() {
  if (display != nullptr) return;
  fuzz::StartPlugin();
  display = fuzz::OpenFuzzDisplay(64, 48, kBufferWidth, kBufferHeight);
  // The fourth argument sets offscreenRender while the bitmap is made: 1 here for the
  // render-target texture, 0 below for the static one.
  targetBitmap =
      fuzz::MakeVideoBitmap(display, 24, 16, 1, std::vector<uint32_t>(24 * 16, 0x80402010));
  staticBitmap =
      fuzz::MakeVideoBitmap(display, 20, 12, 0, std::vector<uint32_t>(20 * 12, 0x80402010));
  SelectRenderTarget(display, nullptr);
}

// The display's mode for this input.
void SetUp(FuzzedDataProvider& in) {
  forceFullRefresh = in.ConsumeBool();
  useDesktopFullscreen = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  // Values 0 and 1 mean the same, so single buffering gets two shares in five.
  int mode = in.ConsumeIntegralInRange<int>(0, 4);
  fuzz::Trace("mode %d, full refresh %d, desktop full-screen %d", mode, forceFullRefresh,
              useDesktopFullscreen);
  switch (mode) {
    case 0:
    case 1:
      break;  // single-buffered
    case 2:
      BeginDoubleBuffer(display);
      break;
    case 3:  // double-buffered and shown scaled: drawing lands in the back buffer
      BeginDoubleBuffer(display);
      host::SetDisplayScaling(display, {96, 64, in.ConsumeIntegral<uint32_t>(), 0x20});
      Flip(display);
      break;
    default:  // a failed size change leaves neither pixel buffer nor frame texture
      // A width of -1 makes the change fail on purpose. Restore notices the missing pixels and
      // asks for 48 by 32 again.
      ChangeBufferSize(display, -1, kBufferHeight);
      // Half of these inputs go on to double buffering without a pixel buffer, the others draw
      // single-buffered without one.
      if (in.ConsumeBool()) BeginDoubleBuffer(display);
      break;
  }
}

// Undoes each mode of SetUp without knowing which one ran, so EndDoubleBuffer and
// ClearDisplayScaling are also called when there is nothing to end or clear.
void Restore() {
  EndDoubleBuffer(display);
  host::ClearDisplayScaling(display);
  useDesktopFullscreen = 0;
  // Only mode 4 gets here without pixels. If the buffer stayed lost, later inputs would no longer
  // test the modes they choose, so a failure stops the run.
  if (display->pixels == nullptr)
    fuzz::Require(ChangeBufferSize(display, kBufferWidth, kBufferHeight) == 0,
                  "the display's buffer did not come back");
  fuzz::FlushRenderer(display);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Start();
  fuzz::HostMark mark = fuzz::MarkHost();
  FuzzedDataProvider in(data, size);
  SetUp(in);
  int operations = in.ConsumeIntegralInRange<int>(1, 12);
  for (int i = 0; i < operations && in.remaining_bytes() > 0; ++i) {
    // The random word may not claim a video bitmap by itself, since the flag decides how the
    // untyped destination is read. It is set below together with a matching pointer.
    uint32_t flags = in.ConsumeIntegral<uint32_t>() & ~kDrawDestVideo;
    void* destination = display;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        destination = targetBitmap;
        flags |= kDrawDestVideo;
        break;
      case 1:
        destination = staticBitmap;
        flags |= kDrawDestVideo;
        break;
      default:
        break;
    }
    uint32_t colour = in.ConsumeIntegral<uint32_t>();
    const char* to = destination == display ? "display" : "video bitmap";
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: {
        // Declarators are initialised from left to right, so x takes its bytes before y and a
        // saved input replays the same way.
        int32_t x = fuzz::PickCoordinate(in), y = fuzz::PickCoordinate(in);
        int32_t w = fuzz::PickCoordinate(in), h = fuzz::PickCoordinate(in);
        fuzz::Trace("RectFill %s %d %d %d %d", to, x, y, w, h);
        RectFill(destination, x, y, w, h, colour, flags);
        break;
      }
      case 1: {
        int32_t x = fuzz::PickCoordinate(in), y = fuzz::PickCoordinate(in);
        fuzz::Trace("WritePixel %s %d %d", to, x, y);
        WritePixel(destination, x, y, colour, flags);
        break;
      }
      default: {
        int32_t x1 = fuzz::PickCoordinate(in), y1 = fuzz::PickCoordinate(in);
        int32_t x2 = fuzz::PickCoordinate(in), y2 = fuzz::PickCoordinate(in);
        fuzz::Trace("Line %s %d %d %d %d", to, x1, y1, x2, y2);
        Line(destination, x1, y1, x2, y2, colour, flags);
        break;
      }
    }
    // The Flip goes to the display even when the operation drew into a video bitmap, so
    // presentation and a change of render target get mixed.
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) Flip(display);
  }
  // Queued drawing is run before Restore changes the mode it was meant for.
  fuzz::FlushRenderer(display);
  Restore();
  fuzz::CheckHost(mark);
  return 0;
}
