// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/text.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "runner/media/transform.h"
#include "runner/sys/files.h"

namespace runner {
namespace {

// The reason a font file cannot be opened; the default font's package is named when that file
// is missing.
std::string FontError(const std::string& path, bool isDefault) {
  std::string error = path + ": " + TTF_GetError();
  if (isDefault && !Exists(path)) error += " (the default font comes with fonts-dejavu-core)";
  return error;
}

// One line of a laid out text: its bytes and its size as the font sets it.
struct Line {
  std::string text;
  int width = 0;
  int height = 0;
};

struct Layout {
  std::vector<Line> lines;
  int width = 0;
  int height = 0;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

// The width the font sets `text` in; 0 for an empty text.
int WidthOf(TTF_Font* font, const std::string& text) {
  int width = 0, height = 0;
  if (text.empty() || TTF_SizeUTF8(font, text.c_str(), &width, &height) != 0) return 0;
  return width;
}

// The length of the UTF-8 sequence starting at text[i] and its code point (a byte that starts
// no valid sequence stands for itself).
size_t NextCharacter(const std::string& text, size_t i, uint32_t* codePoint) {
  auto byte = static_cast<unsigned char>(text[i]);
  size_t length = byte < 0x80         ? 1
                  : byte >> 5 == 0x6  ? 2
                  : byte >> 4 == 0xE  ? 3
                  : byte >> 3 == 0x1E ? 4
                                      : 1;
  if (i + length > text.size()) length = 1;
  uint32_t value = length == 1 ? byte : byte & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      value = byte;
      break;
    }
    value = (value << 6) | (next & 0x3F);
  }
  *codePoint = value;
  return length;
}

// Breaks a word wider than `wrap` between its characters, by the glyphs' advances: each piece
// but the last is appended to `pieces`, and the last is returned.
std::string BreakWord(TTF_Font* font, const std::string& word, int wrap,
                      std::vector<std::string>* pieces) {
  std::string piece;
  int width = 0;
  for (size_t i = 0; i < word.size();) {
    uint32_t codePoint = 0;
    size_t length = NextCharacter(word, i, &codePoint);
    int advance = 0;
    if (TTF_GlyphMetrics32(font, codePoint, nullptr, nullptr, nullptr, nullptr, &advance) != 0)
      advance = 0;
    if (!piece.empty() && width + advance > wrap) {
      pieces->push_back(piece);
      piece.clear();
      width = 0;
    }
    piece.append(word, i, length);
    width += advance;
    i += length;
  }
  return piece;
}

// Breaks one line of the text (no newline in it) to fit `wrap`, adding the lines to `out`. The
// widths of the words and of the spaces between them are measured once each and added up, so
// the work grows with the line's length.
void Wrap(TTF_Font* font, const std::string& text, int wrap, std::vector<std::string>* out) {
  std::string line;
  int lineWidth = 0;
  size_t i = 0;
  // Spaces before the first word stay: they indent the line.
  while (i < text.size() && IsSpace(text[i])) ++i;
  std::string gap = text.substr(0, i);
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    std::string word = text.substr(i, end - i);
    int gapWidth = WidthOf(font, gap), wordWidth = WidthOf(font, word);
    if (!line.empty() && lineWidth + gapWidth + wordWidth > wrap) {
      out->push_back(line);
      line.clear();
      lineWidth = 0;
      gapWidth = 0;
      gap.clear();
    }
    if (line.empty() && gapWidth + wordWidth > wrap) {
      word = BreakWord(font, gap + word, wrap, out);
      wordWidth = WidthOf(font, word);
      gap.clear();
      gapWidth = 0;
    }
    line += gap;
    line += word;
    lineWidth += gapWidth + wordWidth;
    i = end;
    while (end < text.size() && IsSpace(text[end])) ++end;
    gap = text.substr(i, end - i);
    i = end;
  }
  out->push_back(line);
}

bool TooLarge(const char* side, std::string* error) {
  *error = std::string("the text is over ") + std::to_string(kMaxSide) + " pixels " + side +
           ": more than a bitmap can hold";
  return false;
}

// Lays the text out as text.h says. Stops, refusing the text, as soon as it is too large.
bool LayOut(TTF_Font* font, const std::string& text, const TextStyle& style, Layout* layout,
            std::string* error) {
  const int lineSkip = std::max(1, TTF_FontLineSkip(font));
  int rowHeight = std::max(lineSkip, TTF_FontHeight(font));
  std::vector<std::string> pieces;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t cut = end > start && end < text.size() && text[end - 1] == '\r' ? end - 1 : end;
    pieces.clear();
    if (style.wrap > 0)
      Wrap(font, text.substr(start, cut - start), style.wrap, &pieces);
    else
      pieces.push_back(text.substr(start, cut - start));
    for (std::string& piece : pieces) {
      if (int64_t{lineSkip} * static_cast<int64_t>(layout->lines.size()) + rowHeight > kMaxSide)
        return TooLarge("high", error);
      Line line;
      line.text = std::move(piece);
      if (!line.text.empty() &&
          TTF_SizeUTF8(font, line.text.c_str(), &line.width, &line.height) != 0) {
        *error = std::string("cannot set the text: ") + TTF_GetError();
        return false;
      }
      if (line.width > kMaxSide) return TooLarge("wide", error);
      rowHeight = std::max(rowHeight, line.height);
      layout->width = std::max(layout->width, line.width);
      layout->lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  int64_t height = int64_t{lineSkip} * static_cast<int64_t>(layout->lines.size() - 1) + rowHeight;
  if (height > kMaxSide) return TooLarge("high", error);
  layout->height = static_cast<int>(height);
  return true;
}

}  // namespace

FontCache::~FontCache() {
  Close();
}

std::string FontPath(const TextStyle& style) {
  return style.font != nullptr ? style.font : kDefaultFont;
}

int StyleFlags(const TextStyle& style) {
  return (style.bold ? TTF_STYLE_BOLD : 0) | (style.italic ? TTF_STYLE_ITALIC : 0);
}

TTF_Font* FontCache::Find(const TextStyle& style, std::string* error) {
  std::string path = FontPath(style);
  int flags = StyleFlags(style);
  Key key = std::make_tuple(path, style.size, flags);
  if (auto it = fonts_.find(key); it != fonts_.end()) {
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.font;
  }
  if (!started_) {
    if (TTF_Init() != 0) {
      *error = std::string("cannot set text: ") + TTF_GetError();
      return nullptr;
    }
    started_ = true;
  }
  if (IsDirectory(path)) {
    *error = path + ": " + kIsADirectory;
    return nullptr;
  }
  // The least recently used font makes room first, so that its file is closed before this one
  // is opened.
  if (fonts_.size() >= kMaxOpenFonts) {
    auto oldest = fonts_.find(uses_.back());
    TTF_CloseFont(oldest->second.font);
    if (closed_)
      closed_(std::get<0>(oldest->first), std::get<1>(oldest->first), std::get<2>(oldest->first));
    fonts_.erase(oldest);
    uses_.pop_back();
  }
  TTF_Font* font = TTF_OpenFont(path.c_str(), style.size);
  if (font == nullptr) {
    *error = FontError(path, style.font == nullptr);
    return nullptr;
  }
  TTF_SetFontStyle(font, flags);
  uses_.push_front(key);
  fonts_[key] = {font, uses_.begin()};
  return font;
}

void FontCache::Close() {
  for (auto& [key, entry] : fonts_) {
    TTF_CloseFont(entry.font);
    if (closed_) closed_(std::get<0>(key), std::get<1>(key), std::get<2>(key));
  }
  fonts_.clear();
  uses_.clear();
  if (started_) TTF_Quit();
  started_ = false;
}

bool MeasureText(FontCache& fonts, const std::string& text, const TextStyle& style, int* width,
                 int* height, std::string* error) {
  TTF_Font* font = fonts.Find(style, error);
  if (font == nullptr) return false;
  Layout layout;
  if (!LayOut(font, text, style, &layout, error)) return false;
  *width = layout.width;
  *height = layout.height;
  return true;
}

bool RenderText(FontCache& fonts, const std::string& text, uint32_t colour, const TextStyle& style,
                Image* image, std::string* error) {
  TTF_Font* font = fonts.Find(style, error);
  if (font == nullptr) return false;
  Layout layout;
  if (!LayOut(font, text, style, &layout, error)) return false;
  *image = Image{};
  image->width = layout.width;
  image->height = layout.height;
  image->pixels.assign(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height), 0);
  const SDL_Color ink = {static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                         static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 24)};
  const int lineSkip = std::max(1, TTF_FontLineSkip(font));
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const Line& line = layout.lines[i];
    // A line of no width (empty, or of glyphs that take no room) shows nothing.
    if (line.width <= 0) continue;
    // SDL2_ttf sets blended text in ARGB words already; another format is converted.
    SDL_Surface* set = TTF_RenderUTF8_Blended(font, line.text.c_str(), ink);
    SDL_Surface* argb = set;
    if (set != nullptr && set->format->format != SDL_PIXELFORMAT_ARGB8888) {
      argb = SDL_ConvertSurfaceFormat(set, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(set);
    }
    if (argb == nullptr) {
      *error = std::string("cannot set the text: ") + TTF_GetError();
      return false;
    }
    int left = style.align == 'c'   ? (layout.width - argb->w) / 2
               : style.align == 'r' ? layout.width - argb->w
                                    : 0;
    int top = static_cast<int>(i) * lineSkip;
    SDL_LockSurface(argb);
    // Lines may overlap where glyphs reach beyond the line skip: the more covered pixel wins.
    for (int y = 0; y < argb->h && top + y < image->height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                          static_cast<size_t>(y) * argb->pitch);
      uint32_t* into = &image->pixels[static_cast<size_t>(top + y) * image->width];
      for (int x = std::max(0, -left); x < argb->w && left + x < image->width; ++x) {
        uint32_t pixel = row[x];
        uint32_t& to = into[left + x];
        if ((pixel >> 24) > (to >> 24)) to = pixel;
      }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
  }
  return true;
}

}  // namespace runner
