// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/media/sound.h"

namespace runner {
namespace {

// The channel loops send channel 0 to the left lane and any other channel to the right one, so a
// larger value here would draw several channels over each other in one lane.
constexpr int kChannels = 2;

constexpr uint32_t kText = 0xFFC9CED8;
constexpr uint32_t kDimText = 0xFF8A91A0;

// A 5x7 font for the labels, drawn twice its size: '#' is ink.
struct Glyph {
  char32_t code;
  // Each string must hold five characters, since Canvas::Text reads columns 0 to 4 of all seven
  // rows without looking for the end of the string.
  const char* rows[7];
};
// The table covers the characters that the labels below use, not the whole alphabet. A new label
// may need a new row here, or it is drawn with gaps. The order of the rows does not matter for
// finding a glyph.
constexpr Glyph kGlyphs[] = {
    {U' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {U'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {U'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {U'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {U'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {U'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {U'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {U'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {U'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {U'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {U'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {U'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {U',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {U'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {U'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {U':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {U'\u00B1', {"..#..", "..#..", "#####", "..#..", "..#..", ".....", "#####"}},
    {U'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {U')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {U'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {U'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
    {U'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
    {U'd', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {U'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {U'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {U'g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {U'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {U'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {U'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {U'm', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"}},
    {U'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {U'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {U'p', {".....", ".....", "####.", "#...#", "####.", "#....", "#...."}},
    {U'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {U's', {".....", ".....", ".###.", "#....", ".###.", "....#", "####."}},
    {U't', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {U'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {U'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {U'y', {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."}},
    {U'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {U'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
};
constexpr int kGlyphScale = 2;
// Five columns of ink and one blank column, at two pixels each: every character takes 12 pixels,
// whatever its shape.
constexpr int kAdvance = 6 * kGlyphScale;
constexpr int kTextHeight = 7 * kGlyphScale;

// A linear search, which is enough for the few short labels of a picture. Null means that the font
// has no such character.
const Glyph* FindGlyph(char32_t code) {
  for (const Glyph& glyph : kGlyphs)
    if (glyph.code == code) return &glyph;
  return nullptr;
}

// Draws into an image it does not own: the image must outlive the canvas, and its pixel vector
// must already hold width times height words.
class Canvas {
 public:
  explicit Canvas(Image* image) : image_(image) {}

  // The box is cut to the image first, so callers may pass boxes that hang over an edge: x = -3
  // with width 10 paints columns 0 to 6. A width or height of zero or less paints nothing, because
  // the loops then have no step to run.
  void Fill(int x, int y, int width, int height, uint32_t colour) {
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, image_->width), y1 = std::min(y + height, image_->height);
    for (int row = y0; row < y1; ++row)
      for (int column = x0; column < x1; ++column) At(column, row) = colour;
  }
  // Draws the text with its top left corner at x, y; returns the x after its last character.
  // Characters the font lacks are left blank.
  int Text(int x, int y, const std::u32string& text, uint32_t colour) {
    for (char32_t code : text) {
      if (const Glyph* glyph = FindGlyph(code)) {
        for (int row = 0; row < 7; ++row)
          for (int column = 0; column < 5; ++column)
            if (glyph->rows[row][column] == '#')
              Fill(x + column * kGlyphScale, y + row * kGlyphScale, kGlyphScale, kGlyphScale,
                   colour);
      }
      // The place moves on for a missing character too, which keeps the drawn text as long as
      // TextWidth says.
      x += kAdvance;
    }
    return x;
  }

 private:
  // There is no range check here; Fill has already cut its box to the image when it calls this.
  uint32_t& At(int x, int y) {
    return image_->pixels[static_cast<size_t>(y) * static_cast<size_t>(image_->width) +
                          static_cast<size_t>(x)];
  }
  Image* image_;
};

// Widens byte by byte, so it is right for ASCII alone. The plus-minus sign is not ASCII and is
// therefore added as a char32_t literal where a label needs it.
std::u32string Wide(const std::string& ascii) {
  return std::u32string(ascii.begin(), ascii.end());
}

// Counts the blank column after the last character, so it matches the distance Canvas::Text moves:
// "frame" gives 5 * 12 = 60.
int TextWidth(const std::u32string& text) {
  return static_cast<int>(text.size()) * kAdvance;
}

// A frame is one sample for each channel. The division drops an odd sample at the end, so SampleAt
// can read both channels of any frame counted here.
int64_t FramesOf(std::span<const int16_t> sound) {
  return static_cast<int64_t>(sound.size() / kChannels);
}

// The frame must be from 0 to FramesOf(sound) - 1; nothing is checked here, so callers limit the
// frame first.
int SampleAt(std::span<const int16_t> sound, int64_t frame, int channel) {
  return sound[static_cast<size_t>(frame) * kChannels + static_cast<size_t>(channel)];
}

// The frames a plot column draws: [lo, hi). A column that no frame starts in (when the plot
// spans fewer frames than it has columns) holds the frame before it.
struct ColumnFrames {
  int64_t lo, hi;
  bool starts;  // a frame starts in this column
};

// The inverse of WaveformLayout::Column: start(c) rounds c * frames / plotWidth up, which gives
// the first frame that Column maps to c or beyond. With 10 frames over 4 columns the starts are 0,
// 3, 5 and 8, so the columns hold [0, 3), [3, 5), [5, 8) and [8, 10). The range is not cut to a
// sound's length; callers do that.
ColumnFrames FramesOfColumn(const WaveformLayout& layout, int column) {
  auto start = [&](int64_t c) {
    return layout.firstFrame + (c * layout.frames + layout.plotWidth - 1) / layout.plotWidth;
  };
  int64_t lo = start(column), hi = start(column + 1);
  if (lo < hi) return {lo, hi, true};
  // Rounding down finds the frame already on show. With 2 frames over 8 columns, column 0 starts
  // frame 0 and column 4 starts frame 1; columns 1 to 3 repeat frame 0 and columns 5 to 7 repeat
  // frame 1.
  int64_t held = layout.firstFrame + column * layout.frames / layout.plotWidth;
  return {held, held + 1, false};
}

// The lowest and highest value a trace passes through in a column: its own frames' values and,
// where it meets the columns beside it, half way to their frames' values, so that the columns
// join into one line.
template <typename Value>
bool ColumnSpan(const WaveformLayout& layout, int column, int64_t length, Value value, int* low,
                int* high) {
  ColumnFrames frames = FramesOfColumn(layout, column);
  // The plot may reach past the end of the sound, so the range is cut to frames that exist before
  // value() is called. If nothing is left, the result is false and low and high are not written.
  int64_t lo = std::max<int64_t>(frames.lo, 0), hi = std::min(frames.hi, length);
  if (lo >= hi) return false;
  *low = *high = value(lo);
  for (int64_t f = lo + 1; f < hi; ++f) {
    *low = std::min(*low, value(f));
    *high = std::max(*high, value(f));
  }
  auto widen = [&](int v) {
    *low = std::min(*low, v);
    *high = std::max(*high, v);
  };
  // A column that merely holds a frame must not reach back, or a wide frame would show the slope
  // from its neighbour in all its columns instead of at its edge.
  if (frames.starts && lo > 0) widen((value(lo - 1) + value(lo)) / 2);
  // The last column of a frame's block is the one that reaches forward. With values 100 and 300 in
  // neighbouring frames, this column extends up to 200 and the next block's first column extends
  // down to 200, so the two meet.
  bool endsBlock = column + 1 >= layout.plotWidth || FramesOfColumn(layout, column + 1).starts;
  // In the last plot column this reads one frame beyond the plot, which is why DrawWaveform also
  // looks at the frames just outside when it fits the scales.
  if (endsBlock && hi < length) widen((value(hi - 1) + value(hi)) / 2);
  return true;
}

// Ticks a whole number of steps apart, the step the smallest of 1, 2 and 5 times a power of ten
// seconds whose labels do not crowd each other.
void DrawTimeScale(Canvas& canvas, const WaveformLayout& layout) {
  double secondsPerColumn =
      static_cast<double>(layout.frames) / kMixRate / static_cast<double>(layout.plotWidth);
  double step = 1e-5;
  int decimals = 5;
  // Every three rounds make one power of ten: i = 0, 1, 2 give 0.00001, 0.00002 and 0.00005, and i
  // = 3 gives 0.0001. The decimals shrink along with it, so a step of 0.01 is written with two and
  // steps from 1 second up with none.
  for (int i = 0;; ++i) {
    step = std::pow(10.0, i / 3 - 5) * (i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 5);
    decimals = std::max(0, 5 - i / 3);
    // Room for one digit, the point, the decimals and " s": "0.01 s" is 6 characters for 2
    // decimals.
    int labelWidth = (decimals + 4) * kAdvance;
    // Two characters of space must remain between labels. At 0.0001 seconds a column, a step of
    // 0.005 spans 50 columns where 84 + 24 = 108 are needed; 0.01 spans 100 where 72 + 24 = 96 are
    // enough, so 0.01 is taken. The bound of 1e4 seconds ends the loop for very long spans.
    if (step / secondsPerColumn >= labelWidth + 2 * kAdvance || step >= 1e4) break;
  }
  double firstSecond = static_cast<double>(layout.firstFrame) / kMixRate;
  double lastSecond = static_cast<double>(layout.firstFrame + layout.frames) / kMixRate;
  // Starts at the first multiple of the step in view. The small allowance keeps a tick that falls
  // exactly on the left edge when the division comes out a hair too large. Each tick is computed
  // from k rather than by adding steps, so rounding errors do not pile up.
  for (int64_t k = static_cast<int64_t>(std::ceil(firstSecond / step - 1e-9));; ++k) {
    double tick = static_cast<double>(k) * step;
    if (tick >= lastSecond) break;
    int column =
        layout.plotLeft + static_cast<int>(std::lround((tick - firstSecond) / secondsPerColumn));
    canvas.Fill(column, layout.axisTop, 1, 6, kDimText);
    char label[48];
    std::snprintf(label, sizeof label, "%.*f s", decimals, tick);
    std::u32string text = Wide(label);
    // Centred under its tick. The first or last label may stick out beyond the plot, and Canvas
    // cuts it at the picture's edge.
    canvas.Text(column - TextWidth(text) / 2, layout.axisTop + 10, text, kDimText);
  }
}

}  // namespace

// Works in layers, and a later fill covers an earlier one: lane grounds and zero lines, missing
// frames, the mark, the traces, then the labels. The layout and the scales must be complete before
// the first Row or Column call, since both divide by values set here.
Image DrawWaveform(std::span<const int16_t> expected, std::span<const int16_t> actual,
                   int64_t frame, const WaveformOptions& options, WaveformLayout* layoutOut) {
  Image image;
  // The lower limits keep the later arithmetic positive: at 320 by 200 the plot is still 320 - 96
  // - 14 = 210 columns wide and the lanes share 114 rows. A plotWidth of zero would be a division
  // by zero in FramesOfColumn.
  image.width = std::clamp(options.width, 320, 4096);
  image.height = std::clamp(options.height, 200, 4096);
  image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height),
                      kWaveBackground);
  Canvas canvas(&image);

  // Lay out: a legend on top, the two channel lanes and the difference lane (3:3:2 of what is
  // left), the time scale below.
  WaveformLayout layout;
  constexpr int kHeader = 34, kGap = 8, kAxis = 36, kRightMargin = 14;
  layout.plotLeft = 8 * kAdvance;
  layout.plotWidth = image.width - layout.plotLeft - kRightMargin;
  // At the default height of 400 this is 314 rows: 117 for each channel and 80 for the difference,
  // with tops at 34, 159 and 284. The difference lane takes what the rounded divisions leave over,
  // so no row is lost.
  int lanes = image.height - kHeader - 2 * kGap - kAxis;
  layout.left = {kHeader, lanes * 3 / 8, 1};
  layout.right = {layout.left.top + layout.left.height + kGap, lanes * 3 / 8, 1};
  layout.difference = {layout.right.top + layout.right.height + kGap, lanes - 2 * (lanes * 3 / 8),
                       1};
  layout.axisTop = layout.difference.top + layout.difference.height + 2;

  int64_t expectedFrames = FramesOf(expected), actualFrames = FramesOf(actual);
  int64_t longest = std::max(expectedFrames, actualFrames);
  // Zero and negative values both choose one frame a column, so layout.frames is positive from
  // here on.
  layout.frames = options.frames > 0 ? options.frames : layout.plotWidth;
  // The limited frame is used for the mark and for its label as well. With two empty sounds it
  // becomes 0.
  frame = std::clamp<int64_t>(frame, 0, std::max<int64_t>(longest - 1, 0));
  // Centres the frame, then shifts the window to stay inside the longer sound. With 1000 frames, a
  // span of 850 and frame 900, the centred start 475 is pulled back to 150, so the plot ends at
  // the last frame. A sound shorter than the span starts at 0 and leaves the right side empty.
  layout.firstFrame = std::clamp<int64_t>(frame - layout.frames / 2, 0,
                                          std::max<int64_t>(longest - layout.frames, 0));

  // Scales fitted to what is in view (and the frames just beside it, which the joins reach).
  int64_t from = std::max<int64_t>(layout.firstFrame - 1, 0);
  int64_t to = layout.firstFrame + layout.frames + 1;
  int loudest = 0, largestDifference = 0;
  for (int64_t f = from; f < to && f < longest; ++f) {
    for (int channel = 0; channel < kChannels; ++channel) {
      // Past its end a sound counts as silence for the loudness; the difference below is measured
      // only where both sounds have the frame.
      int e = f < expectedFrames ? SampleAt(expected, f, channel) : 0;
      int a = f < actualFrames ? SampleAt(actual, f, channel) : 0;
      loudest = std::max({loudest, std::abs(e), std::abs(a)});
      if (f < expectedFrames && f < actualFrames)
        largestDifference = std::max(largestDifference, std::abs(a - e));
    }
  }
  // A tenth of headroom; quiet sounds are not blown up past 1/128 of full scale.
  layout.left.scale = layout.right.scale = std::max(256, loudest + loudest / 10 + 1);
  // The minimum of 2 also keeps Row from dividing by zero. A largest difference of 1 gives 1 + 0 +
  // 1 = 2 and so reaches half way up from the zero line; 20 gives 20 + 2 + 1 = 23.
  layout.difference.scale = std::max(2, largestDifference + largestDifference / 10 + 1);

  // Lane grounds, zero lines, frames only one sound has, and the mark under the traces.
  const WaveformLayout::Lane* lanesInOrder[] = {&layout.left, &layout.right, &layout.difference};
  for (const WaveformLayout::Lane* lane : lanesInOrder) {
    canvas.Fill(layout.plotLeft, lane->top, layout.plotWidth, lane->height, kWaveLane);
    canvas.Fill(layout.plotLeft, layout.Row(*lane, 0), layout.plotWidth, 1, kWaveGrid);
  }
  int64_t shortest = std::min(expectedFrames, actualFrames);
  for (int column = 0; column < layout.plotWidth; ++column) {
    ColumnFrames frames = FramesOfColumn(layout, column);
    if (frames.hi > shortest && frames.lo < longest) {
      for (const WaveformLayout::Lane* lane : lanesInOrder)
        canvas.Fill(layout.plotLeft + column, lane->top, 1, lane->height, kWaveMissing);
    }
  }
  int markLeft = layout.Column(frame);
  int markRight = layout.Column(frame + 1);
  // When several frames share a column, both ends can fall in the same one, and the mark would
  // vanish without the minimum of 1.
  int markWidth = std::max(1, markRight - markLeft);
  int plotTop = layout.left.top, plotBottom = layout.difference.top + layout.difference.height;
  canvas.Fill(markLeft, plotTop, markWidth, plotBottom - plotTop, kWaveMarkerBand);
  // The widths run 13, 11, 9 and so on down to 1, centred on the mark; the tip ends two empty rows
  // above the left lane.
  for (int row = 0; row < 7; ++row) {  // an arrow above the plot, pointing down at the frame
    canvas.Fill(markLeft + markWidth / 2 - (6 - row), plotTop - 9 + row, 2 * (6 - row) + 1, 1,
                kWaveMarker);
  }

  // The traces: each lane's pixels note which sound passes there, then take their colour.
  for (int channel = 0; channel < kChannels; ++channel) {
    const WaveformLayout::Lane& lane = channel == 0 ? layout.left : layout.right;
    // One byte for each pixel of the lane: bit 1 for the expected sound, bit 2 for the actual one.
    // Collecting both before painting makes the result independent of which sound is traced first.
    std::vector<uint8_t> passes(static_cast<size_t>(layout.plotWidth) * lane.height, 0);
    auto trace = [&](std::span<const int16_t> sound, uint8_t bit) {
      int64_t length = FramesOf(sound);
      auto value = [&](int64_t f) { return SampleAt(sound, f, channel); };
      for (int column = 0; column < layout.plotWidth; ++column) {
        int low = 0, high = 0;
        if (!ColumnSpan(layout, column, length, value, &low, &high)) continue;
        // Rows count downwards, so the highest value gives the top row. The limits matter here
        // because passes is indexed directly, without the clipping that Canvas::Fill does.
        int top = std::max(layout.Row(lane, high) - lane.top, 0);
        int bottom = std::min(layout.Row(lane, low) - lane.top, lane.height - 1);
        for (int row = top; row <= bottom; ++row)
          passes[static_cast<size_t>(row) * layout.plotWidth + column] |= bit;
      }
    };
    trace(expected, 1);
    trace(actual, 2);
    for (int row = 0; row < lane.height; ++row) {
      for (int column = 0; column < layout.plotWidth; ++column) {
        uint8_t bits = passes[static_cast<size_t>(row) * layout.plotWidth + column];
        if (bits == 0) continue;
        // Bits can be 1, 2 or 3 at this point, and 3 means that both traces cross the pixel.
        uint32_t colour = bits == 1 ? kWaveExpected : bits == 2 ? kWaveActual : kWaveBoth;
        canvas.Fill(layout.plotLeft + column, lane.top + row, 1, 1, colour);
      }
    }
  }
  // Both channels go into the one difference lane in the same colour, so a column shows red if
  // either channel differs. Passing shortest as the length to ColumnSpan keeps value() inside both
  // sounds.
  for (int channel = 0; channel < kChannels; ++channel) {
    auto value = [&](int64_t f) {
      return SampleAt(actual, f, channel) - SampleAt(expected, f, channel);
    };
    const WaveformLayout::Lane& lane = layout.difference;
    for (int column = 0; column < layout.plotWidth; ++column) {
      int low = 0, high = 0;
      // Where the sounds agree the zero line stays as it is: red only where they differ.
      if (!ColumnSpan(layout, column, shortest, value, &low, &high) || (low == 0 && high == 0))
        continue;
      // A difference too small to leave the zero row still gives top equal to bottom, so one red
      // pixel replaces the grid line there.
      int top = std::max(layout.Row(lane, high), lane.top);
      int bottom = std::min(layout.Row(lane, low), lane.top + lane.height - 1);
      canvas.Fill(layout.plotLeft + column, top, 1, bottom - top + 1, kWaveDifference);
    }
  }

  // Labels: the lanes and their scales on the left, the legend and the marked frame on top.
  auto laneLabel = [&](const WaveformLayout::Lane& lane, const char* name) {
    canvas.Text(kAdvance / 2, lane.top + 2, Wide(name), kText);
    canvas.Text(kAdvance / 2, lane.top + 4 + kTextHeight,
                U"\u00B1" + Wide(std::to_string(lane.scale)), kDimText);
  };
  laneLabel(layout.left, "L");
  laneLabel(layout.right, "R");
  laneLabel(layout.difference, "diff");
  int x = layout.plotLeft;
  int legendTop = 4;
  // Each call moves the shared x on, so the order of the calls is the order on the picture.
  // "expected" starts at 96: its text runs from 112 to 208, and the next swatch stands at 220.
  auto legend = [&](uint32_t colour, const char* name) {
    canvas.Fill(x, legendTop + 2, 10, 10, colour);
    x = canvas.Text(x + 16, legendTop, Wide(name), kText) + kAdvance;
  };
  legend(kWaveExpected, "expected");
  legend(kWaveActual, "actual");
  legend(kWaveBoth, "both");
  legend(kWaveDifference, "difference");
  char mark[64];
  std::snprintf(mark, sizeof mark, "frame %lld, %.6f s", static_cast<long long>(frame),
                static_cast<double>(frame) / kMixRate);
  std::u32string markText = Wide(mark);
  // Set against the right margin, unless the legend already reaches further; then the text follows
  // the legend and Canvas cuts what does not fit.
  int markTextLeft = std::max(x, image.width - kRightMargin - TextWidth(markText));
  canvas.Fill(markTextLeft - 16, legendTop + 2, 10, 10, kWaveMarker);
  canvas.Text(markTextLeft, legendTop, markText, kText);
  DrawTimeScale(canvas, layout);

  if (layoutOut != nullptr) *layoutOut = layout;
  return image;
}

}  // namespace runner
