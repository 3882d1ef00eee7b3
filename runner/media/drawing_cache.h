// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
//
// Brushes the host keeps for drawing that repeats from frame to frame onto double-buffered
// displays: each text it set (by display, font, size, style, colour, layout and string) and each
// bitmap it blitted unchanged, so that drawing them again is one copy of a brush instead of a
// host bitmap turned into a texture, drawn and thrown away. Both kinds are bounded: the least
// recently drawn entry makes room when one more would pass the count or the bytes (the brush's
// pixels, and for memory bitmaps the copy the next blit is compared with). A text is kept from its
// second drawing on: one drawn once (a counter that changes every frame) costs no brush; the texts
// seen once are remembered by a hash in a table of fixed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

struct VideoBitmap;

namespace runner {

struct CachedBrush {
  VideoBitmap* brush = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

class DrawingCache {
 public:
  static constexpr size_t kMaxTexts = 4096;
  static constexpr size_t kMaxTextBytes = size_t{32} << 20;
  static constexpr size_t kMaxBitmaps = 256;
  static constexpr size_t kMaxBitmapBytes = size_t{64} << 20;

  using FreeBrush = void (*)(VideoBitmap* brush);

  DrawingCache() = default;
  DrawingCache(const DrawingCache&) = delete;
  DrawingCache& operator=(const DrawingCache&) = delete;

  // Displays are named by their address only: the cache never looks into them.
  // The key of a text: everything that decides its pixels, and the display its brush is of.
  static std::string TextKey(const void* display, const std::string& font, int size, int styleFlags,
                             int wrap, char align, uint32_t colour, const std::string& text);
  // The font part of a text key, as ForgetFont takes it.
  static std::string FontKey(const std::string& font, int size, int styleFlags);

  static constexpr size_t kSeenSlots = 4096;

  // The text's brush, now the most recently drawn; null when it is not kept.
  const CachedBrush* FindText(const std::string& key);
  // Whether the text was drawn before (and is worth a brush); notes it as seen otherwise. Two texts
  // whose hashes share a slot may take each other for seen: the cost is a brush made early.
  bool SeenBefore(const std::string& key);
  // Keeps `brush` (width × height, of `display`) for the text; frees the least recently drawn
  // entries that must make room through `freeBrush`, which frees this one too when it is freed.
  const CachedBrush* AddText(const std::string& key, const std::string& fontKey,
                             const void* display, const CachedBrush& brush, FreeBrush freeBrush);

  // The brush of the bitmap `source` on `display`, when its pixels are those it was made from:
  // `words` (width × height ARGB words) are compared with the kept copy when given; null means
  // the bitmap cannot change. A brush of other pixels is freed: null then.
  const CachedBrush* FindBitmap(const void* source, const void* display,
                                const std::vector<uint32_t>* words);
  const CachedBrush* AddBitmap(const void* source, const void* display, const CachedBrush& brush,
                               std::vector<uint32_t> words, FreeBrush freeBrush);

  // Frees the brushes of a display about to close, of a font closed, of a bitmap freed; all.
  void ForgetDisplay(const void* display);
  void ForgetFont(const std::string& fontKey);
  void ForgetSource(const void* source);
  void Clear();

  size_t Texts() const { return texts_.entries.size(); }
  size_t TextBytes() const { return texts_.bytes; }
  size_t Bitmaps() const { return bitmaps_.entries.size(); }
  size_t BitmapBytes() const { return bitmaps_.bytes; }

 private:
  struct Entry {
    std::string key;
    CachedBrush brush;
    const void* display = nullptr;
    std::string font;              // texts
    const void* source = nullptr;  // bitmaps
    std::vector<uint32_t> words;   // memory bitmaps: the pixels the brush was made from
    size_t bytes = 0;
    FreeBrush free = nullptr;
  };
  struct Pool {
    size_t maxEntries;
    size_t maxBytes;
    std::list<Entry> entries;  // the most recently drawn first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey;
    size_t bytes = 0;
  };

  static const CachedBrush* Find(Pool& pool, const std::string& key);
  static const CachedBrush* Add(Pool& pool, Entry entry);
  static void Drop(Pool& pool, std::list<Entry>::iterator it);
  template <typename Predicate>
  static void DropIf(Pool& pool, Predicate predicate);

  Pool texts_{kMaxTexts, kMaxTextBytes, {}, {}, 0};
  std::vector<size_t> seen_ = std::vector<size_t>(kSeenSlots, 0);
  Pool bitmaps_{kMaxBitmaps, kMaxBitmapBytes, {}, {}, 0};
};

}  // namespace runner
