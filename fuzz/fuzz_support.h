// Shared pieces of the fuzzers of the plug-in's entry points: starting the plug-in once per process
// and picking values that sit on the edges of their ranges. The checks that every input leaves the
// host as it found it are in fuzz/host_checks.h.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/host_checks.h"
#include "plugin/host_api.h"
#include "render/render_target.h"

struct DisplayRecord;
struct VideoBitmap;

namespace fuzz {

// Sets SDL's dummy drivers, then InitPlugin and RequirePlugin with default options (audio
// adapter off unless asked for), once per process.
void StartPlugin(bool audio = false);

// Integers: mostly from [low, high], sometimes one of the values at the edges of 32 bits.
int32_t PickInt(FuzzedDataProvider& in, int32_t low, int32_t high);
// A coordinate or size of a rectangle: mostly small, sometimes an edge value.
int32_t PickCoordinate(FuzzedDataProvider& in);
// Doubles, NaN, infinities and the edges of the 32-bit range included.
double PickDouble(FuzzedDataProvider& in);
Matrix2x2 PickMatrix(FuzzedDataProvider& in);
// A text of up to `maxLength` bytes, high bytes included (never null).
std::string PickText(FuzzedDataProvider& in, size_t maxLength);

// Whether width × height pixels of 4 bytes is a block the host or SDL would really have to make
// and fill (both positive and the bytes within a signed 32-bit count) while being larger than
// `budget` pixels. Fuzzers skip such sizes: they cost time and memory and test nothing beyond
// what a small size tests. Sizes whose bytes do not fit are kept, since they must be refused.
bool CostlyPixels(int64_t width, int64_t height, int64_t budget = int64_t{1} << 20);

// The same for a copy of a w0 × h0 source transformed by `m`, as the plug-in draws it: stretched
// when the matrix only scales, else turned, where the software renderer also builds the turned
// bounding box.
bool CostlyTransform(double w0, double h0, const Matrix2x2& m, int64_t budget = int64_t{1} << 20);

// Opens a display through OpenDisplay with the given window and buffer size; aborts on failure.
DisplayRecord* OpenFuzzDisplay(int32_t width, int32_t height, int32_t bufferWidth,
                               int32_t bufferHeight);

// A video bitmap of the display made from `pixels` (width × height words), a drawing target when
// `offscreen` is on; aborts on failure.
VideoBitmap* MakeVideoBitmap(DisplayRecord* display, int32_t width, int32_t height,
                             int32_t offscreen, const std::vector<uint32_t>& pixels,
                             uint32_t flags = kVideoFlagAlpha);

// A tag from `tags`, or, one time in `unknownOneIn`, any other number (tags the plug-in must
// pass over).
uint32_t PickTag(FuzzedDataProvider& in, std::span<const uint32_t> tags, int unknownOneIn = 10);

// Makes the renderer carry out the drawing it has queued, so that what an input drew is done
// within that input.
void FlushRenderer(DisplayRecord* d);

}  // namespace fuzz
