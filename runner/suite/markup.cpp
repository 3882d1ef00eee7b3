// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/markup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace runner {
namespace {

void AppendUtf8(std::string* out, char32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Decodes the UTF-8 sequence at text[*i] and moves past it; a byte that starts no valid sequence
// gives U+FFFD and is passed alone, so decoding goes on at the next byte.
char32_t NextCharacter(std::string_view text, size_t* i) {
  auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
  uint8_t lead = byte(*i);
  int length = 0;
  char32_t code = 0, least = 0;
  if (lead < 0x80) {
    ++*i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    ++*i;
    return 0xFFFD;
  }
  if (*i + length > text.size()) {
    ++*i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    uint8_t next = byte(*i + k);
    if ((next & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    code = code << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    ++*i;
    return 0xFFFD;
  }
  *i += length;
  return code;
}

}  // namespace

std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t code = NextCharacter(text, &i);
    if (code < 0x20 && code != '\t' && code != '\n' && code != '\r') {
      code += 0x2400;
    } else if (code == 0x7F) {
      code = 0x2421;
    } else if (code == 0xFFFE || code == 0xFFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(&out, code);
  }
  return out;
}

namespace {

// The markup characters as references; in an attribute also the quote, and the white space
// that parsers would turn into spaces.
struct Reference {
  char character;
  const char* text;
  bool attributeOnly;
};
constexpr Reference kReferences[] = {
    {'&', "&amp;", false}, {'<', "&lt;", false},  {'>', "&gt;", false},  {'"', "&quot;", true},
    {'\t', "&#9;", true},  {'\n', "&#10;", true}, {'\r', "&#13;", true},
};

std::string Escape(std::string_view text, bool attribute) {
  std::string out;
  for (char c : CleanText(text)) {
    const Reference* found = nullptr;
    for (const Reference& reference : kReferences)
      if (reference.character == c && (attribute || !reference.attributeOnly)) found = &reference;
    if (found != nullptr)
      out += found->text;
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::string EscapeText(std::string_view text) {
  return Escape(text, false);
}

std::string EscapeAttribute(std::string_view text) {
  return Escape(text, true);
}

}  // namespace runner
