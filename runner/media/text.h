// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Text set by the host with SDL2_ttf: UTF-8 strings rendered into ARGB pixels with alpha, from a
// font file a script names or the default font. A run's fonts stay open in its font cache, the
// ones used last, a few dozen at most.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <tuple>

#include "runner/media/image.h"

typedef struct _TTF_Font TTF_Font;

namespace runner {

// The font used when a script names none (Debian's fonts-dejavu-core).
constexpr char kDefaultFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TextStyle {
  const char* font = nullptr;  // a font file; null for the default font
  int size = 16;               // in pixels
  bool bold = false;
  bool italic = false;
  int wrap = 0;      // lines are broken at words to fit this width in pixels; 0: only at newlines
  char align = 'l';  // lines of several lines aligned left, 'c' centred or 'r' right
};

// The fonts a run has open, by file, size and style: the least recently used is closed when a
// font more would pass the limit, so that a script that sets text in many sizes holds a bounded
// number of files open. SDL2_ttf is started with the first font and stopped with the cache.
class FontCache {
 public:
  static constexpr size_t kMaxOpenFonts = 32;

  FontCache() = default;
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The font of the style, opened when it is not open; null with a message naming the file.
  TTF_Font* Find(const TextStyle& style, std::string* error);
  size_t OpenFonts() const { return fonts_.size(); }
  // Closes every font and SDL2_ttf.
  void Close();
  // Called with each font's file, size and style flags as it is closed, so that what was set with
  // it can be forgotten.
  using ClosedFont = std::function<void(const std::string& path, int size, int styleFlags)>;
  void OnClose(ClosedFont closed) { closed_ = std::move(closed); }
  bool WatchesClosing() const { return static_cast<bool>(closed_); }

 private:
  using Key = std::tuple<std::string, int, int>;
  struct Entry {
    TTF_Font* font;
    std::list<Key>::iterator use;
  };
  std::map<Key, Entry> fonts_;
  std::list<Key> uses_;  // the most recently used first
  bool started_ = false;
  ClosedFont closed_;
};

// The font file a style names (the default font when it names none) and its style flags, as the
// font cache keys its fonts.
std::string FontPath(const TextStyle& style);
int StyleFlags(const TextStyle& style);

// How a text is laid out, by text and measure_text alike: lines end at each "\n" (a "\r" before
// it is part of the line end), so a text that ends in a newline ends in an empty line; with a
// wrap width, a line is broken between words (at spaces and tabs, which the break removes) to
// fit, and a word wider than the wrap width is broken between its characters. Lines are a line
// skip of the font apart. The text's box is as wide as its widest line: at most kMaxSide pixels
// wide and high, or the text is refused. The text holds no NUL byte (the caller refuses those).

// The size of the box `text` needs, without setting it: the work grows with the text's length.
// False with a message naming the font file when the font cannot be opened, or saying the text
// is too large.
bool MeasureText(FontCache& fonts, const std::string& text, const TextStyle& style, int* width,
                 int* height, std::string* error);

// Renders `text` in `colour` (0xAARRGGBB; its alpha fades the whole text): the pixels carry the
// glyphs' coverage in their alpha. An empty text gives an image of width 0 and the font's line
// height. False with a message as MeasureText's, or when the text cannot be set.
bool RenderText(FontCache& fonts, const std::string& text, uint32_t colour, const TextStyle& style,
                Image* image, std::string* error);

}  // namespace runner
