// OpenDisplay with random titles, positions, window and buffer sizes, display flags, tag lists and
// option words; then buffer size changes, window control, drawing and presentation on what
// opened, and CloseDisplay. Tags 3 and 4 must be written on success only.
#include <SDL.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "display/display_record.h"
#include "fuzz/fuzz_support.h"
#include "host/events.h"
#include "plugin/entry_points.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "render/render_target.h"

namespace {

// PickTag draws from these and now and then gives a random tag instead.
constexpr uint32_t kTags[] = {kDisplayTagBufferWidth, kDisplayTagBufferHeight, kDisplayTagDone1,
                              kDisplayTagDone2,       kDisplayTagHostDisplay,  kDisplayTagLinear};
constexpr uint32_t kFlagBits[] = {kDisplayBorderless, kDisplaySizeable, kDisplayFullscreen,
                                  kDisplayNoScreenSaver};

// The words tags 3 and 4 may point at.
uint32_t doneWords[8];

// Tag values are 32-bit words the host may widen with anything in the upper half.
uintptr_t Word(FuzzedDataProvider& in, int32_t value) {
  // With 5 as the upper half, -2 becomes 0x00000005FFFFFFFE. The cast to 32 bits below keeps the
  // sign of a negative value from filling the upper half.
  uintptr_t high = in.ConsumeBool() ? uintptr_t{in.ConsumeIntegral<uint32_t>()} << 32 : 0;
  return high | static_cast<uint32_t>(value);
}

// The value the plug-in takes for a buffer size: the last item's low word.
int32_t LastWord(const std::vector<TagItem>& tags, uint32_t tag) {
  // Stays 0 when the tag is missing, which CostlyPixels takes as not costly.
  int32_t value = 0;
  for (const TagItem& item : tags) {
    if (item.tag == 0) break;
    // The two casts drop the upper half and bring the sign back: 0x00000005FFFFFFFE reads as -2.
    // The loop goes on after a match, so a repeated tag counts with its last value.
    if (item.tag == tag) value = static_cast<int32_t>(static_cast<uint32_t>(item.value));
  }
  return value;
}

// Runs up to six random steps on one open display. State carries over between them: a failed size
// change or a double buffer begun in one step is what the next steps work with.
void UseDisplay(FuzzedDataProvider& in, DisplayRecord* d) {
  int steps = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < steps; ++i) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: {
        int32_t w = fuzz::PickInt(in, -2, 200);
        int32_t h = fuzz::PickInt(in, -2, 200);
        // Only sizes that are large yet possible are skipped. Zero, negative and hugely oversized
        // ones still reach ChangeBufferSize.
        if (!fuzz::CostlyPixels(w, h)) {
          fuzz::Trace("ChangeBufferSize %d %d", w, h);
          int32_t result = ChangeBufferSize(d, w, h);
          // Success, lack of memory and a texture failure are the only results accepted, whatever
          // the size.
          fuzz::Require(result == 0 || result == kErrNoMemory || result == errTexture,
                        "ChangeBufferSize gave an unknown result");
        }
        break;
      }
      case 1: {
        int32_t x = fuzz::PickCoordinate(in), y = fuzz::PickCoordinate(in);
        int32_t w = fuzz::PickCoordinate(in), h = fuzz::PickCoordinate(in);
        fuzz::Trace("RectFill %d %d %d %d", x, y, w, h);
        RectFill(d, x, y, w, h, in.ConsumeIntegral<uint32_t>(), 0);
        break;
      }
      case 2: {
        int32_t x1 = fuzz::PickCoordinate(in), y1 = fuzz::PickCoordinate(in);
        int32_t x2 = fuzz::PickCoordinate(in), y2 = fuzz::PickCoordinate(in);
        fuzz::Trace("Line %d %d %d %d", x1, y1, x2, y2);
        Line(d, x1, y1, x2, y2, in.ConsumeIntegral<uint32_t>(), 0);
        break;
      }
      case 3: {
        std::string title = fuzz::PickText(in, 40);
        // The random text may hold a NUL, and the title then ends there.
        SetDisplayTitle(d, title.c_str());
        break;
      }
      case 4: {
        int32_t w = fuzz::PickInt(in, -2, 300);
        int32_t h = fuzz::PickInt(in, -2, 300);
        // The limit is 1 << 18 = 262144 pixels. 300 by 300 is 90000 and passes, while an edge
        // value such as 16384 by 300 is skipped.
        if (!fuzz::CostlyPixels(w, h, 1 << 18)) {
          int32_t x = fuzz::PickCoordinate(in), y = fuzz::PickCoordinate(in);
          fuzz::Trace("SizeMoveDisplay %d %d %d %d", x, y, w, h);
          SizeMoveDisplay(d, x, y, w, h);
        }
        break;
      }
      case 5:
        fuzz::Trace("ShowHideDisplay");
        ShowHideDisplay(d, in.ConsumeIntegral<int32_t>());
        break;
      case 6: {
        TagItem tags[] = {
            {in.ConsumeIntegralInRange<uint32_t>(1, 3), in.ConsumeIntegral<uint32_t>()}, {0, 0}};
        // tags + 1 points at the terminator, which makes an empty list.
        SetDisplayAttributes(d, in.ConsumeBool() ? tags : tags + 1);
        break;
      }
      case 7:
        fuzz::Trace("double-buffered frames");
        // This step can come up several times without an EndDoubleBuffer between, so
        // BeginDoubleBuffer also meets a display that is already double-buffered.
        BeginDoubleBuffer(d);
        host::SetDisplayScaling(
            d,
            {in.ConsumeIntegralInRange<uint32_t>(0, 2), in.ConsumeIntegralInRange<uint32_t>(0, 2),
             in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>()});
        Flip(d);
        RectFill(d, fuzz::PickCoordinate(in), fuzz::PickCoordinate(in), fuzz::PickCoordinate(in),
                 fuzz::PickCoordinate(in), in.ConsumeIntegral<uint32_t>(), 0);
        Flip(d);
        host::ClearDisplayScaling(d);
        break;
      case 8:
        fuzz::Trace("EndDoubleBuffer, Cls");
        // May run without a BeginDoubleBuffer before it. It is also the only step that ends the
        // mode begun in case 7, so a display can reach CloseDisplay still double-buffered.
        EndDoubleBuffer(d);
        Cls(d, in.ConsumeIntegral<uint32_t>());
        break;
      default:
        ActivateDisplay(d);
        break;
    }
  }
  // Runs the drawing SDL still has queued before the caller closes the display.
  fuzz::FlushRenderer(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The plug-in is started before the mark because it stays up for the whole process, while what
  // an input opens must be gone by CheckHost.
  fuzz::StartPlugin();
  fuzz::HostMark mark = fuzz::MarkHost();
  FuzzedDataProvider in(data, size);

  // The option words OpenDisplay reads, and how the host's texts are encoded.
  useDesktopFullscreen = in.ConsumeBool();
  enableVsync = in.ConsumeBool();
  useSoftwareRenderer = in.ConsumeBool();
  forceFullRefresh = in.ConsumeBool();
  hostTextUtf8 = in.ConsumeBool();

  std::string title = fuzz::PickText(in, 40);
  // About one input in 16 passes a null title.
  bool noTitle = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  int32_t x = fuzz::PickCoordinate(in);
  int32_t y = fuzz::PickCoordinate(in);
  int32_t width = fuzz::PickInt(in, -2, 300);
  int32_t height = fuzz::PickInt(in, -2, 300);
  uint32_t flags = 0;
  // Half of the inputs take any 32 bits, unknown flags included. The others combine just the known
  // flags, which random words would seldom give on their own.
  if (in.ConsumeBool()) {
    flags = in.ConsumeIntegral<uint32_t>();
  } else {
    for (uint32_t bit : kFlagBits)
      if (in.ConsumeBool()) flags |= bit;
  }
  // A borderless display at the origin with the monitor's size becomes full-screen.
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    // Zeroed first, so a failed SDL_GetDisplayBounds leaves a size of 0 by 0 and not stray values.
    SDL_Rect bounds = {};
    SDL_GetDisplayBounds(0, &bounds);
    x = 0;
    y = 0;
    width = bounds.w;
    height = bounds.h;
  }

  std::vector<TagItem> tags;
  size_t items = in.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < items; ++i) {
    uint32_t tag = fuzz::PickTag(in, kTags);
    uintptr_t value = 0;
    // The switch looks at the number itself, so a random tag that happens to equal tag 3 or 4
    // still gets a valid pointer or null. OpenDisplay writes through these values, so they must
    // never be random.
    switch (tag) {
      case kDisplayTagBufferWidth:
      case kDisplayTagBufferHeight:
        value = Word(in, fuzz::PickInt(in, -2, 200));
        break;
      case kDisplayTagDone1:
      case kDisplayTagDone2:
        // Both tags, or one tag repeated, may point at the same word.
        value =
            in.ConsumeBool()
                ? reinterpret_cast<uintptr_t>(&doneWords[in.ConsumeIntegralInRange<size_t>(0, 7)])
                : 0;
        break;
      default:
        value = in.ConsumeIntegral<uintptr_t>();
        break;
    }
    tags.push_back({tag, value});
  }
  // The terminator goes in before LastWord and OpenDisplay walk the list.
  tags.push_back({0, 0});
  // Judged by the last width and height in the list. Nothing is open yet, so the input can simply
  // be dropped here.
  if (fuzz::CostlyPixels(LastWord(tags, kDisplayTagBufferWidth),
                         LastWord(tags, kDisplayTagBufferHeight)) ||
      fuzz::CostlyPixels(width, height, 1 << 18))
    return 0;

  fuzz::Trace("OpenDisplay at %d %d size %d %d flags %#x, buffer %d %d%s", x, y, width, height,
              flags, LastWord(tags, kDisplayTagBufferWidth),
              LastWord(tags, kDisplayTagBufferHeight),
              useDesktopFullscreen ? ", desktop full-screen" : "");
  // An earlier input may have left values here, and the check after a failed open needs zeros to
  // start from.
  for (uint32_t& word : doneWords) word = 0;
  DisplayRecord* d =
      OpenDisplay(noTitle ? nullptr : title.c_str(), x, y, width, height, flags,
                  in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : tags.data());
  if (d == nullptr) {
    for (uint32_t word : doneWords) fuzz::Require(word == 0, "a failed open wrote tag 3 or 4");
  } else {
    // What must hold for a display that opened, whatever sizes, flags and tags were asked for.
    fuzz::Require(d->bufferWidth != 0 && d->bufferHeight != 0, "a display opened without a size");
    fuzz::Require(d->pixels != nullptr && d->frameTexture != nullptr,
                  "a display opened without its buffer");
    UseDisplay(in, d);
    // UseDisplay may leave the display without pixels or with its double buffer still on, and
    // closing has to release it from that state too.
    CloseDisplay(d);
  }
  // An address that is not an open display is passed over.
  CloseDisplay(reinterpret_cast<DisplayRecord*>(doneWords));
  fuzz::CheckHost(mark);
  return 0;
}
