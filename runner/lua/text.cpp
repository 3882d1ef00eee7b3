// Text for scripts: UTF-8 strings set by the host with SDL2_ttf and drawn through the plug-in as
// host bitmaps with alpha, the way the host draws its own text.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "runner/lua/args.h"
#include "runner/model/state.h"
#include "runner/media/text.h"

namespace runner {
namespace {

constexpr int kMaxFontSize = 1000;

// Reads the options of text and measure_text at `arg`.
TextStyle ReadStyle(lua_State* L, int arg) {
  Options options(L, arg, {"font", "size", "bold", "italic", "wrap", "align"});
  TextStyle style;
  style.font = options.String("font", nullptr);
  lua_Number size = options.Finite("size", 16);
  if (!(size >= 1 && size <= kMaxFontSize))
    options.Error("size", "%g is out of range (1 to %d)", size, kMaxFontSize);
  style.size = static_cast<int>(size);
  style.bold = options.Boolean("bold", false);
  style.italic = options.Boolean("italic", false);
  lua_Number wrap = options.Finite("wrap", 0);
  if (!(wrap >= 0 && wrap <= kMaxSide))
    options.Error("wrap", "%g is out of range (0 to %d)", wrap, static_cast<int>(kMaxSide));
  style.wrap = static_cast<int>(wrap);
  const char* align = options.String("align", "left");
  if (std::strcmp(align, "left") == 0)
    style.align = 'l';
  else if (std::strcmp(align, "center") == 0)
    style.align = 'c';
  else if (std::strcmp(align, "right") == 0)
    style.align = 'r';
  else
    options.Error("align", "'%s' is none of left, center, right", align);
  return style;
}

// The text argument: a string without NUL bytes, which no font sets.
std::string_view ArgText(lua_State* L, int arg) {
  size_t length = 0;
  const char* text = ArgString(L, arg, &length);
  if (const void* nul = std::memchr(text, '\0', length))
    ArgError(L, arg, "the text holds a NUL byte (at byte %d)",
             static_cast<int>(static_cast<const char*>(nul) - text) + 1);
  return {text, length};
}

// Sets the text and draws it on the target at argument 1 at `at`, aligned as the style says;
// pushes the text's width and height. The renderer's error is raised only once the image is
// gone, since a Lua error skips destructors.
int DrawText(lua_State* L, std::string_view text, uint32_t colour, const TextStyle& style,
             SDL_Point at) {
  char message[512] = "";
  int32_t width = 0, height = 0;
  {
    Image image;
    std::string error;
    if (RenderText(std::string(text), colour, style, &image, &error)) {
      width = image.width;
      height = image.height;
      // x lies within the coordinates' range and the width within a bitmap's: no overflow.
      int32_t left = style.align == 'c'   ? at.x - width / 2
                     : style.align == 'r' ? at.x - width
                                          : at.x;
      DrawImage(L, 1, &image, left, at.y);
    } else {
      std::snprintf(message, sizeof message, "%s", error.c_str());
    }
  }
  if (message[0] != '\0') FunctionError(L, "%s", message);
  lua_pushinteger(L, width);
  lua_pushinteger(L, height);
  return 2;
}

// text(target, x, y, text, colour[, options]) → width, height. With align "center" or "right",
// x is the middle or the right edge of the text.
int Text(lua_State* L) {
  CheckDrawTarget(L, 1);
  const SDL_Point at = {ArgCoordinate(L, 2), ArgCoordinate(L, 3)};
  std::string_view text = ArgText(L, 4);
  uint32_t colour = ArgColour(L, 5);
  TextStyle style = ReadStyle(L, 6);
  return DrawText(L, text, colour, style, at);
}

// measure_text(text[, options]) → width, height of what text would draw, without setting it.
int MeasureTextFn(lua_State* L) {
  std::string_view text = ArgText(L, 1);
  TextStyle style = ReadStyle(L, 2);
  char message[512] = "";
  int width = 0, height = 0;
  {
    std::string error;
    if (!MeasureText(std::string(text), style, &width, &height, &error))
      std::snprintf(message, sizeof message, "%s", error.c_str());
  }
  if (message[0] != '\0') FunctionError(L, "%s", message);
  lua_pushinteger(L, width);
  lua_pushinteger(L, height);
  return 2;
}

const luaL_Reg kFunctions[] = {
    {"text", &Text}, {"measure_text", &MeasureTextFn}, {nullptr, nullptr}};

}  // namespace

void AddTextFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
