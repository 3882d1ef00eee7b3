// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugin/values.h"

namespace runner {

// Turns drawing positions and transforms into whole-pixel values. TurnMatrix builds a matrix of
// the form TransformedBox and PlaceAtPivot work on: a point (x, y) maps to (a*x + c*y, b*x + d*y).
// PlaceAtPivot measures the turned box through TransformedBox and rounds through Nearest and
// ToCoordinate, which keep its results in the coordinate range.
int32_t ToCoordinate(double value) {
  // Tested first, because the clamp would let NaN through and converting NaN to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp<double>(value, -kMaxCoordinate, kMaxCoordinate));
}

int32_t Nearest(double value) {
  return ToCoordinate(std::floor(value + 0.5));
}

Matrix2x2 TurnMatrix(double degrees, double sx, double sy) {
  double angle = degrees * std::numbers::pi / 180.0;
  double c = std::cos(angle), s = std::sin(angle);
  if (std::fabs(c) < 1e-12) c = 0.0;
  // Snapped only near a whole turn, where the cosine is positive: at 180 degrees the tiny sine
  // stays, so with nonzero scales b and c are not zero and PlaceAtPivot takes its turned path.
  if (std::fabs(s) < 1e-12 && c > 0) s = 0.0;
  return {sx * c, sy * s, -sx * s, sy * c};
}

void TransformedBox(const Matrix2x2& m, int32_t w0, int32_t h0, double* width, double* height) {
  const double corners[4][2] = {{0, 0}, {double(w0), 0}, {double(w0), double(h0)}, {0, double(h0)}};
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    double cx = std::trunc(corners[i][0] + 0.5), cy = std::trunc(corners[i][1] + 0.5);
    double tx = m.a * cx + m.c * cy, ty = m.b * cx + m.d * cy;
    if (i == 0 || tx < minX) minX = tx;
    if (i == 0 || tx > maxX) maxX = tx;
    if (i == 0 || ty < minY) minY = ty;
    if (i == 0 || ty > maxY) maxY = ty;
  }
  *width = std::trunc(std::ceil((maxX - minX) - 0.5));
  *height = std::trunc(std::ceil((maxY - minY) - 0.5));
}

void PlaceAtPivot(const Matrix2x2& m, int32_t w0, int32_t h0, double x, double y, double ox,
                  double oy, int32_t* left, int32_t* top) {
  if (m.b == 0.0 && m.c == 0.0) {
    *left = Nearest(x - ox * m.a);
    *top = Nearest(y - oy * m.d);
    return;
  }
  // For a 10 by 20 brush turned 90 degrees at scale 1, with pivot (0, 0) at (100, 100), the box is
  // 20 by 10, the centre lands on (90, 105) and the corner returned is (80, 100).
  double boxWidth = 0, boxHeight = 0;
  TransformedBox(m, w0, h0, &boxWidth, &boxHeight);
  int32_t box[2] = {TruncToInt32(boxWidth), TruncToInt32(boxHeight)};
  int32_t size[2] = {TruncToInt32(w0 * std::sqrt(m.a * m.a + m.c * m.c)),
                     TruncToInt32(h0 * std::sqrt(m.b * m.b + m.d * m.d))};
  // The plug-in turns by atan2(b, a): its cosine and sine follow from a and b.
  double length = std::sqrt(m.a * m.a + m.b * m.b);
  double cosine = length > 0 ? m.a / length : 1.0, sine = length > 0 ? m.b / length : 0.0;
  // The pivot from the centre the drawn rectangle turns about, turned with it.
  double px = (w0 > 0 ? ox * size[0] / w0 : 0) - size[0] / 2;
  double py = (h0 > 0 ? oy * size[1] / h0 : 0) - size[1] / 2;
  double cx = x - (px * cosine - py * sine);
  double cy = y - (px * sine + py * cosine);
  *left = ToCoordinate(Nearest(cx) - size[0] / 2 - (int64_t{box[0]} - size[0]) / 2);
  *top = ToCoordinate(Nearest(cy) - size[1] / 2 - (int64_t{box[1]} - size[1]) / 2);
}

}  // namespace runner
