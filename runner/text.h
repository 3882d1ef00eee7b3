// Text set by the host with SDL2_ttf: UTF-8 strings rendered into ARGB pixels with alpha, from a
// font file a script names or the default font. Fonts stay open, one per file and size, until
// the run ends.
#pragma once

#include <cstdint>
#include <string>

#include "runner/state.h"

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

// Renders `text` in `colour` (0xAARRGGBB; its alpha fades the whole text): the pixels carry the
// glyphs' coverage in their alpha. An empty text gives an image of width 0 and the font's line
// height. False with a message naming the font file when the font cannot be opened or the text
// not set.
bool RenderText(const std::string& text, uint32_t colour, const TextStyle& style, Image* image,
                std::string* error);

// Closes the fonts and SDL2_ttf.
void CloseFonts();

}  // namespace runner
