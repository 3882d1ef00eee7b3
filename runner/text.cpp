/*
 * Turns a UTF-8 string into an ARGB image with SDL2_ttf. RenderText gets its font from OpenFont,
 * which starts SDL2_ttf when needed and keeps opened fonts in a shared map, then renders, converts
 * the pixels and passes them on to the caller's image. CloseFonts empties the map and shuts
 * SDL2_ttf down; a later RenderText starts it again.
 */
#include "runner/text.h"

#include <SDL_ttf.h>

#include <map>
#include <tuple>

#include "runner/capture.h"

namespace runner {
namespace {

// Open fonts by file, size and style.
std::map<std::tuple<std::string, int, int>, TTF_Font*> fonts;

TTF_Font* OpenFont(const TextStyle& style, std::string* error) {
  std::string path = style.font != nullptr ? style.font : kDefaultFont;
  int flags = (style.bold ? TTF_STYLE_BOLD : 0) | (style.italic ? TTF_STYLE_ITALIC : 0);
  // The style is set on the TTF_Font itself, so bold and plain text from one file need separate
  // entries.
  auto key = std::make_tuple(path, style.size, flags);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    *error = std::string("cannot set text: ") + TTF_GetError();
    return nullptr;
  }
  if (IsDirectory(path)) {
    *error = path + ": " + kIsADirectory;
    return nullptr;
  }
  TTF_Font* font = TTF_OpenFont(path.c_str(), style.size);
  if (font == nullptr) {
    *error = path + ": " + TTF_GetError();
    if (style.font == nullptr) *error += " (the default font comes with fonts-dejavu-core)";
    return nullptr;
  }
  TTF_SetFontStyle(font, flags);
  fonts[key] = font;
  return font;
}

}  // namespace

bool RenderText(const std::string& text, uint32_t colour, const TextStyle& style, Image* image,
                std::string* error) {
  TTF_Font* font = OpenFont(style, error);
  if (font == nullptr) return false;
  if (text.empty()) {
    *image = Image{};
    image->height = TTF_FontLineSkip(font);
    return true;
  }
  // Alignment stays on the cached font, so each rendering sets it again instead of inheriting the
  // last caller's.
  TTF_SetFontWrappedAlign(font, style.align == 'c'   ? TTF_WRAPPED_ALIGN_CENTER
                                : style.align == 'r' ? TTF_WRAPPED_ALIGN_RIGHT
                                                     : TTF_WRAPPED_ALIGN_LEFT);
  // The casts keep the low byte: 0x80FF0000 shifted by 16 is 0x80FF, cut to red 0xFF, and shifted
  // by 24 gives alpha 0x80.
  SDL_Color ink = {static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                   static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 24)};
  SDL_Surface* set =
      TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), ink, static_cast<Uint32>(style.wrap));
  if (set == nullptr) {
    *error = std::string("cannot set the text: ") + TTF_GetError();
    return false;
  }
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(set, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(set);
  if (argb == nullptr) {
    *error = std::string("cannot set the text: ") + SDL_GetError();
    return false;
  }
  TakeArgbSurface(argb, image);
  return true;
}

void CloseFonts() {
  // Fonts are closed before TTF_Quit, which tears down the library they depend on.
  for (auto& [key, font] : fonts) TTF_CloseFont(font);
  fonts.clear();
  if (TTF_WasInit() != 0) TTF_Quit();
}

}  // namespace runner
