// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Arguments that drawing and brushes share: pixels given as a table or a function, and the
// transformation of a blit or a brush copy.
#pragma once

#include <lua.hpp>

#include <cstdint>

#include "plugin/interface.h"
#include "runner/lua/args.h"

namespace runner {

// Fills width × height words from a pixel source at `arg`: a table of at least width × height
// colours, row by row, or a function (x, y) → colour. The words belong to a Lua object, so an
// error raised on the way leaves nothing behind.
void ReadPixelSource(lua_State* L, int arg, int32_t width, int32_t height, uint32_t* out);

// Builds the transformation of a blit or a brush copy from its options: `matrix` {a, b, c, d},
// or `angle` (degrees, clockwise on the screen) with `scale`, `scale_x` and `scale_y`. False when
// the options ask for none.
bool ReadTransform(lua_State* L, const Options& options, Matrix2x2* matrix);

// Into a brush, a brush is drawn as it is, by blit and draw alike.
constexpr char kIntoBrushAsItIs[] =
    "into a brush a brush is drawn as it is: turns, scales and opacity apply on displays";

}  // namespace runner
