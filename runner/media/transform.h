// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// The geometry of drawing: the range of coordinates and sides, and the maths of brushes drawn
// turned and scaled as the plug-in draws them.
#pragma once

#include <cstdint>

#include "plugin/interface.h"

namespace runner {

// Coordinates, offsets and lengths in pixels are whole numbers from -kMaxCoordinate to
// kMaxCoordinate: fractions are cut toward zero, numbers beyond the ends (infinities too) become
// the end, NaN is 0. The range reaches far beyond any picture (kMaxSide), and a sum of a few such
// values stays well inside 32 bits, so nothing computed from them overflows.
constexpr int32_t kMaxCoordinate = 1 << 24;
// The longest side of a display, a brush or a bitmap.
constexpr int32_t kMaxSide = 16384;

// A number put into the coordinate range (NaN is 0).
int32_t ToCoordinate(double value);
// A position rounded to the nearest whole pixel, within the coordinates' range.
int32_t Nearest(double value);

// The transformation that scales by sx and sy and turns by `degrees` clockwise on the screen.
// The scaling comes after the turn, as the plug-in reads the scale factors back as the rows'
// lengths; a turn with two different factors is approximated. A whole number of turns gives the
// exact scaling matrix, which the plug-in draws on its scaling-only path; any other turn keeps
// its turning terms (a half turn too: as a scaling it would be a mirror, which the plug-in
// cannot draw).
Matrix2x2 TurnMatrix(double degrees, double sx, double sy);

// The box a transformed copy of w0 × h0 needs: the corners transformed, as the plug-in measures
// them.
void TransformedBox(const Matrix2x2& m, int32_t w0, int32_t h0, double* width, double* height);

// Where the plug-in must place a brush of w0 × h0 drawn with `matrix` so that the brush's pixel
// (ox, oy) lands on (x, y): the top left corner of the control record. The plug-in draws a
// scaled brush from that corner, and a turned one centred in the box its turned corners need,
// turned about the middle of its scaled size; this follows its sums step by step.
void PlaceAtPivot(const Matrix2x2& m, int32_t w0, int32_t h0, double x, double y, double ox,
                  double oy, int32_t* left, int32_t* top);

}  // namespace runner
