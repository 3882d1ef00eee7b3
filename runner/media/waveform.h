// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Pictures of a sound check for the reports: the expected and the actual sound drawn over each
// other, left and right channel apart, and their difference below, around one frame (the first
// that differs), with that frame marked and a time scale.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runner/media/image.h"

namespace runner {

// The colours of the picture, for a legend beside it and for tests.
constexpr uint32_t kWaveBackground = 0xFF14161B;
constexpr uint32_t kWaveLane = 0xFF1C1F26;        // a lane's ground
constexpr uint32_t kWaveGrid = 0xFF353A46;        // zero lines and ticks
constexpr uint32_t kWaveExpected = 0xFF4C9BFF;    // the expected sound's trace (blue)
constexpr uint32_t kWaveActual = 0xFFFF9F1C;      // the actual sound's trace (orange)
constexpr uint32_t kWaveBoth = 0xFFE4E7EC;        // where both traces pass (near white)
constexpr uint32_t kWaveDifference = 0xFFFF4F5E;  // actual minus expected (red)
constexpr uint32_t kWaveMarker = 0xFFFFE14D;      // the arrow over the marked frame (yellow)
constexpr uint32_t kWaveMarkerBand = 0xFF4D4623;  // the marked frame's columns, under the traces
constexpr uint32_t kWaveMissing = 0xFF4A2F36;     // frames only one of the sounds has

struct WaveformOptions {
  int width = 960;  // the picture, in pixels: 320 to 4096 wide, 200 to 4096 high (clamped)
  int height = 400;
  int64_t frames = 0;  // the frames the plot spans; 0 for one frame a pixel column
};

// Where the parts of the picture are. The plot's columns show the frames from `firstFrame` on,
// `frames` of them over `plotWidth` columns; each lane draws values from -scale (bottom) to
// +scale (top) around its middle row.
struct WaveformLayout {
  struct Lane {
    int top = 0;
    int height = 0;
    int scale = 1;  // the units at the lane's top edge, less a little headroom
  };
  int plotLeft = 0;
  int plotWidth = 0;
  int64_t firstFrame = 0;
  int64_t frames = 0;
  Lane left, right, difference;
  int axisTop = 0;  // the time scale's ticks and labels start here

  // The first plot column that shows `frame`.
  int Column(int64_t frame) const {
    return plotLeft + static_cast<int>((frame - firstFrame) * plotWidth / frames);
  }
  // The row of `value` in `lane`.
  int Row(const Lane& lane, int value) const {
    int half = (lane.height - 1) / 2;
    return lane.top + half - static_cast<int>(static_cast<int64_t>(value) * half / lane.scale);
  }
};

// Draws the expected and the actual sound (16-bit stereo, interleaved) around `frame`, which is
// marked; the plot keeps `frame` in view and, where the sounds allow, filled. The channel lanes
// share a scale fitted to the loudest sample in view, the difference lane one fitted to the
// largest difference in view, so that a difference of one unit still shows. Where a trace
// passes over the other the pixel is kWaveBoth, so the colours show only where they part.
Image DrawWaveform(std::span<const int16_t> expected, std::span<const int16_t> actual,
                   int64_t frame, const WaveformOptions& options = {},
                   WaveformLayout* layout = nullptr);

}  // namespace runner
