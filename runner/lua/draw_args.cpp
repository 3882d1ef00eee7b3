// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
#include "runner/lua/draw_args.h"

#include <cmath>

#include "runner/media/transform.h"

namespace runner {

// Turns script arguments into pixel words and a 2 x 2 matrix. A pixel table has its length checked
// before the first word is written, and colours past the needed count are ignored; a pixel
// function is called once for each pixel, row by row, with x and y counted from 0. Values are
// popped as soon as they are read, so the Lua stack stays level however large the picture is.
void ReadPixelSource(lua_State* L, int arg, int32_t width, int32_t height, uint32_t* out) {
  int64_t count = int64_t{width} * height;
  if (lua_type(L, arg) == LUA_TTABLE) {
    lua_Integer length = luaL_len(L, arg);
    if (length < count)
      ArgError(L, arg, "the pixel table holds %lld colours; %d x %d needs %lld",
               static_cast<long long>(length), width, height, static_cast<long long>(count));
    for (int64_t i = 0; i < count; ++i) {
      lua_geti(L, arg, i + 1);
      if (!lua_isnumber(L, -1))
        ArgError(L, arg, "pixel %lld is not a colour (%s)", static_cast<long long>(i + 1),
                 luaL_typename(L, -1));
      out[i] = ToColour(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    return;
  }
  if (lua_type(L, arg) != LUA_TFUNCTION) TypeError(L, arg, "table or function of pixels");
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      lua_pushvalue(L, arg);
      lua_pushinteger(L, x);
      lua_pushinteger(L, y);
      lua_call(L, 2, 1);
      if (!lua_isnumber(L, -1))
        ArgError(L, arg, "the pixel function gave no colour at (%d, %d)", x, y);
      out[int64_t{y} * width + x] = ToColour(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
  }
}

// A matrix wins over the other options: when it is given, angle and the scales are not read.
bool ReadTransform(lua_State* L, const Options& options, Matrix2x2* matrix) {
  if (options.PushTable("matrix")) {
    double* out[] = {&matrix->a, &matrix->b, &matrix->c, &matrix->d};
    for (int i = 0; i < 4; ++i) {
      lua_geti(L, -1, i + 1);
      int isNumber = 0;
      *out[i] = lua_tonumberx(L, -1, &isNumber);
      if (!isNumber || !std::isfinite(*out[i]))
        options.Error("matrix", "four finite numbers a, b, c, d expected");
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
  }
  // PushTable leaves one value on the stack even when it returns false.
  lua_pop(L, 1);
  bool any = options.Has("angle") || options.Has("scale") || options.Has("scale_x") ||
             options.Has("scale_y");
  if (!any) return false;
  // The common scale is the default for each axis: scale = 2 with scale_x = 3 gives 3 and 2.
  double degrees = options.Finite("angle", 0.0);
  double scale = options.Finite("scale", 1.0);
  *matrix = TurnMatrix(degrees, options.Finite("scale_x", scale), options.Finite("scale_y", scale));
  return true;
}

}  // namespace runner
