/*
 * Starts the plug-in once per process and turns fuzzer bytes into arguments for its entry points.
 * The pickers mix ordinary values with edge values, so both common paths and limits are reached.
 * The cost checks let a fuzzer drop sizes that are valid but slow, while impossible sizes still go
 * through to the plug-in. StartPlugin has to run before the display and bitmap helpers, and a
 * video bitmap needs an open display.
 */
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "display/display_record.h"
#include "fuzz/edge_values.h"
#include "host/bitmaps.h"
#include "host/events.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/services.h"
#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"

namespace fuzz {

void StartPlugin(bool audio) {
  static bool started = false;
  // Later calls return here, so the audio choice of the first call holds for the process.
  if (started) return;
  started = true;
  // SDL reads these when it initialises, so they must be set before RequirePlugin. The dummy
  // drivers need no screen or sound device.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // Static because InitPlugin keeps its address in pluginInfo.
  static PluginInfo info = {};
  info.hostVersion = 8;
  static host::OptionList options;
  options.Number("useaudioadapter", audio ? 1 : 0);
  std::vector<TagItem> tags = host::RequireTags({&options});
  // RequirePlugin runs only if InitPlugin returned 1, as it uses the host API stored there.
  if (InitPlugin(&info, host::Api()) != 1 ||
      RequirePlugin(nullptr, nullptr, nullptr, nullptr, tags.data()) != 0) {
    std::fprintf(stderr, "fuzz: the plug-in did not start\n");
    std::abort();
  }
}

int32_t PickInt(FuzzedDataProvider& in, int32_t low, int32_t high) {
  // One pick in eight ignores low and high, so callers must expect values such as INT32_MIN.
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.PickValueInArray(kEdgeInts);
  return in.ConsumeIntegralInRange<int32_t>(low, high);
}

int32_t PickCoordinate(FuzzedDataProvider& in) {
  return PickInt(in, -80, 160);
}

double PickDouble(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return in.PickValueInArray(kEdgeDoubles);
    case 1:
      return in.ConsumeFloatingPoint<double>();
    default:
      return in.ConsumeFloatingPointInRange<double>(-4.0, 4.0);
  }
}

Matrix2x2 PickMatrix(FuzzedDataProvider& in) {
  Matrix2x2 m = {1.0, 0.0, 0.0, 1.0};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {  // a rotation and a scale, as a host makes them
      double angle = in.ConsumeFloatingPointInRange<double>(-7.0, 7.0);
      double scale = in.ConsumeFloatingPointInRange<double>(-3.0, 3.0);
      m = {scale * std::cos(angle), -scale * std::sin(angle), scale * std::sin(angle),
           scale * std::cos(angle)};
      break;
    }
    case 1:  // scaling only
      m = {PickDouble(in), 0.0, 0.0, PickDouble(in)};
      break;
    default:
      m = {PickDouble(in), PickDouble(in), PickDouble(in), PickDouble(in)};
      break;
  }
  return m;
}

std::string PickText(FuzzedDataProvider& in, size_t maxLength) {
  return in.ConsumeRandomLengthString(maxLength);
}

bool CostlyPixels(int64_t width, int64_t height, int64_t budget) {
  if (width <= 0 || height <= 0) return false;
  // Sides this long count as not costly, and the check also keeps the product within 64 bits.
  if (width > INT32_MAX / 4 || height > INT32_MAX / 4) return false;
  int64_t pixels = width * height;
  // With a budget of 262144, 1000 by 1000 is costly, but 46341 by 46341 is over INT32_MAX / 4 =
  // 536870911 and is not.
  return pixels > budget && pixels <= INT32_MAX / 4;
}

bool CostlyTransform(double w0, double h0, const Matrix2x2& m, int64_t budget) {
  double w;
  double h;
  double turnedWidth;
  double turnedHeight;
  if (m.b == 0.0 && m.c == 0.0) {
    w = turnedWidth = std::fabs(w0 * m.a);
    h = turnedHeight = std::fabs(h0 * m.d);
  } else {
    // A quarter turn {0, -1, 1, 0} of 24 by 16 keeps w = 24 and h = 16, and the turned box comes
    // out as 16 by 24.
    w = std::fabs(w0) * std::sqrt(m.a * m.a + m.c * m.c);
    h = std::fabs(h0) * std::sqrt(m.b * m.b + m.d * m.d);
    double angle = std::atan2(-m.b, m.a);
    double c = std::fabs(std::cos(angle));
    double s = std::fabs(std::sin(angle));
    turnedWidth = w * c + h * s;
    turnedHeight = w * s + h * c;
  }
  auto costly = [budget](double pixels) {
    // NaN and infinity fail one of the two comparisons, so they count as not costly.
    return pixels > static_cast<double>(budget) && pixels * 4 <= static_cast<double>(INT32_MAX);
  };
  return costly(w * h) || costly(turnedWidth * turnedHeight);
}

DisplayRecord* OpenFuzzDisplay(int32_t width, int32_t height, int32_t bufferWidth,
                               int32_t bufferHeight) {
  const TagItem tags[] = {{kDisplayTagBufferWidth, static_cast<uintptr_t>(bufferWidth)},
                          {kDisplayTagBufferHeight, static_cast<uintptr_t>(bufferHeight)},
                          {0, 0}};
  DisplayRecord* d = OpenDisplay("fuzz", 0, 0, width, height, 0, tags);
  Require(d != nullptr, "the fuzzer's display did not open");
  return d;
}

VideoBitmap* MakeVideoBitmap(DisplayRecord* display, int32_t width, int32_t height,
                             int32_t offscreen, const std::vector<uint32_t>& pixels,
                             uint32_t flags) {
  const TagItem tags[] = {{kVideoTagSource, reinterpret_cast<uintptr_t>(pixels.data())},
                          {kVideoTagDisplay, reinterpret_cast<uintptr_t>(display)},
                          {0, 0}};
  // A global set just for this call and cleared straight after, so later bitmaps do not inherit
  // it.
  offscreenRender = offscreen;
  VideoBitmap* bitmap = AllocVideoBitMap(width, height, flags, tags);
  offscreenRender = 0;
  Require(bitmap != nullptr, "the fuzzer's video bitmap was not made");
  return bitmap;
}

uint32_t PickTag(FuzzedDataProvider& in, std::span<const uint32_t> tags, int unknownOneIn) {
  // The random tag starts at 1 because 0 would end the list early. It may still equal a known tag.
  if (in.ConsumeIntegralInRange<int>(0, unknownOneIn - 1) == 0)
    return in.ConsumeIntegralInRange<uint32_t>(1, UINT32_MAX);
  return tags[in.ConsumeIntegralInRange<size_t>(0, tags.size() - 1)];
}

void FlushRenderer(DisplayRecord* d) {
  SDL_RenderFlush(d->renderer);
}

}  // namespace fuzz
