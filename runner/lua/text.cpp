// lua/: the `tarnwick` table: thin bindings that read arguments, call the model, push results.
//
// Text: UTF-8 strings set by the host with SDL2_ttf and drawn through the plug-in as host bitmaps
// with alpha, the way the host draws its own text; onto double-buffered displays each text set is
// kept as a brush of the display, so that a text drawn again is one copy of it.
#include <cstring>
#include <string>
#include <string_view>

#include "runner/lua/args.h"
#include "runner/lua/bindings.h"
#include "runner/lua/boundary.h"
#include "runner/lua/objects.h"
#include "runner/media/text.h"
#include "runner/model/brushes.h"
#include "runner/model/errors.h"
#include "runner/model/run.h"

namespace runner {
namespace {

constexpr int kMaxFontSize = 1000;
constexpr const char* kAlignNames[] = {"left", "center", "right"};
constexpr char kAligns[] = {'l', 'c', 'r'};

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
  style.align = kAligns[options.Choice("align", "alignment", kAlignNames, 0)];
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

// x lies within the coordinates' range and the width within a bitmap's: no overflow.
int32_t LeftEdge(int32_t x, int32_t width, char align) {
  return align == 'c' ? x - width / 2 : align == 'r' ? x - width : x;
}

// Texts set with a font the font cache closes are forgotten with it.
void WatchClosedFonts(Run& run) {
  if (run.text.fonts.WatchesClosing()) return;
  run.text.fonts.OnClose([&run](const std::string& path, int size, int flags) {
    run.text.drawingCache.ForgetFont(DrawingCache::FontKey(path, size, flags));
  });
}

int DrawKept(lua_State* L, Run& run, const Target& target, const CachedBrush& kept, int32_t x,
             int32_t y, char align) {
  BltBitMapControl control = {};
  control.dstX = LeftEdge(x, kept.width, align);
  control.dstY = y;
  control.width = kept.width;
  control.height = kept.height;
  DrawKeptBrush(run, target, kept, control);
  lua_pushinteger(L, kept.width);
  lua_pushinteger(L, kept.height);
  return 2;
}

// text(target, x, y, text, colour[, options]) → width, height. With align "center" or "right",
// x is the middle or the right edge of the text.
int Text(lua_State* L) {
  Target target = CheckTarget(L, 1);
  const int32_t x = ArgCoordinate(L, 2), y = ArgCoordinate(L, 3);
  std::string_view text = ArgText(L, 4);
  uint32_t colour = ArgColour(L, 5);
  TextStyle style = ReadStyle(L, 6);
  Run& run = RunOf(L);
  std::string key, fontKey;
  if (KeepsBrushes(target)) {
    WatchClosedFonts(run);
    fontKey = DrawingCache::FontKey(FontPath(style), style.size, StyleFlags(style));
    key = DrawingCache::TextKey(target.display, FontPath(style), style.size, StyleFlags(style),
                                style.wrap, style.align, colour, std::string(text));
    if (const CachedBrush* kept = run.text.drawingCache.FindText(key))
      return DrawKept(L, run, target, *kept, x, y, style.align);
  }
  Image image;
  std::string error;
  if (!RenderText(run.text.fonts, std::string(text), colour, style, &image, &error))
    throw ScriptError(error);
  if (!key.empty() && image.width > 0 && image.height > 0 && run.text.drawingCache.SeenBefore(key))
    if (const CachedBrush* kept = KeepTextBrush(run, target.display, key, fontKey, image))
      return DrawKept(L, run, target, *kept, x, y, style.align);
  int32_t left = LeftEdge(x, image.width, style.align);
  DrawImage(run, target, &image, left, y);
  lua_pushinteger(L, image.width);
  lua_pushinteger(L, image.height);
  return 2;
}

// measure_text(text[, options]) → width, height of what text would draw, without setting it.
int MeasureText(lua_State* L) {
  std::string_view text = ArgText(L, 1);
  TextStyle style = ReadStyle(L, 2);
  int width = 0, height = 0;
  std::string error;
  if (!runner::MeasureText(RunOf(L).text.fonts, std::string(text), style, &width, &height, &error))
    throw ScriptError(error);
  lua_pushinteger(L, width);
  lua_pushinteger(L, height);
  return 2;
}

const luaL_Reg kFunctions[] = {{"text", &Text}, {"measure_text", &MeasureText}, {nullptr, nullptr}};

}  // namespace

void AddTextFunctions(lua_State* L) {
  AddFunctions(L, "tarnwick", kFunctions);
}

}  // namespace runner
