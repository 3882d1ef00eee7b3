// media/: pictures, sounds, tones, text, movies, the maths of drawing; no Lua, no run object.
#include "runner/media/drawing_cache.h"

#include <algorithm>
#include <functional>

namespace runner {
namespace {

// Keeps finished brushes in two bounded pools, one for texts and one for bitmaps, so that a
// repeated drawing can reuse them. Each pool pairs a list ordered by last use with a map from
// byte-string keys to list positions: Find moves a hit to the front, and Add drops entries from
// the back until the new one fits. Entries leave a pool through Drop, which keeps list, map and
// byte count in step. A brush handed to Add belongs to the cache from then on.
template <typename T>
void AppendBytes(std::string* key, const T& value) {
  key->append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string BitmapKey(const void* source, const void* display) {
  std::string key;
  AppendBytes(&key, source);
  AppendBytes(&key, display);
  return key;
}

}  // namespace

std::string DrawingCache::FontKey(const std::string& font, int size, int styleFlags) {
  std::string key;
  AppendBytes(&key, size);
  AppendBytes(&key, styleFlags);
  key += font;
  // Ends the font name, so that its last characters cannot run into the fields TextKey appends
  // after it.
  key += '\0';
  return key;
}

std::string DrawingCache::TextKey(const void* display, const std::string& font, int size,
                                  int styleFlags, int wrap, char align, uint32_t colour,
                                  const std::string& text) {
  std::string key = FontKey(font, size, styleFlags);
  AppendBytes(&key, display);
  AppendBytes(&key, wrap);
  AppendBytes(&key, align);
  AppendBytes(&key, colour);
  key += text;
  return key;
}

const CachedBrush* DrawingCache::Find(Pool& pool, const std::string& key) {
  auto it = pool.byKey.find(key);
  if (it == pool.byKey.end()) return nullptr;
  // Splicing relinks the node without copying it, so the iterators in byKey stay valid.
  pool.entries.splice(pool.entries.begin(), pool.entries, it->second);
  return &it->second->brush;
}

void DrawingCache::Drop(Pool& pool, std::list<Entry>::iterator it) {
  if (it->free != nullptr) it->free(it->brush.brush);
  pool.bytes -= it->bytes;
  // The map goes first: the key it is erased by lives in the list entry.
  pool.byKey.erase(it->key);
  pool.entries.erase(it);
}

template <typename Predicate>
void DrawingCache::DropIf(Pool& pool, Predicate predicate) {
  for (auto it = pool.entries.begin(); it != pool.entries.end();) {
    // Taken before Drop, which invalidates `it`.
    auto next = std::next(it);
    if (predicate(*it)) Drop(pool, it);
    it = next;
  }
}

const CachedBrush* DrawingCache::Add(Pool& pool, Entry entry) {
  if (auto known = pool.byKey.find(entry.key); known != pool.byKey.end()) Drop(pool, known->second);
  // Four bytes a pixel for the brush and for each kept word, plus the key: a 100 x 20 bitmap with
  // its words counts 8000 + 8000 bytes and its key.
  entry.bytes =
      static_cast<size_t>(entry.brush.width) * static_cast<size_t>(entry.brush.height) * 4 +
      entry.words.size() * 4 + entry.key.size();
  while (!pool.entries.empty() &&
         (pool.entries.size() >= pool.maxEntries || pool.bytes + entry.bytes > pool.maxBytes))
    Drop(pool, std::prev(pool.entries.end()));
  // An entry larger than the whole pool is not kept: its brush goes at once.
  if (entry.bytes > pool.maxBytes) {
    if (entry.free != nullptr) entry.free(entry.brush.brush);
    // Null here means the caller's brush is already freed and must not be drawn.
    return nullptr;
  }
  pool.bytes += entry.bytes;
  pool.entries.push_front(std::move(entry));
  pool.byKey[pool.entries.front().key] = pool.entries.begin();
  return &pool.entries.front().brush;
}

const CachedBrush* DrawingCache::FindText(const std::string& key) {
  return Find(texts_, key);
}

bool DrawingCache::SeenBefore(const std::string& key) {
  // 0 marks an empty slot; a hash of 0 counts as 1.
  size_t hash = std::hash<std::string>{}(key) | 1;
  size_t& slot = seen_[hash % kSeenSlots];
  if (slot == hash) return true;
  // The newer hash replaces the older one, so a text pushed out of its slot counts as new again.
  slot = hash;
  return false;
}

const CachedBrush* DrawingCache::AddText(const std::string& key, const std::string& fontKey,
                                         const void* display, const CachedBrush& brush,
                                         FreeBrush freeBrush) {
  Entry entry;
  entry.key = key;
  entry.brush = brush;
  entry.display = display;
  // ForgetFont compares this whole string, so it must be what FontKey gives for the text's font,
  // size and style.
  entry.font = fontKey;
  entry.free = freeBrush;
  return Add(texts_, std::move(entry));
}

const CachedBrush* DrawingCache::FindBitmap(const void* source, const void* display,
                                            const std::vector<uint32_t>* words) {
  std::string key = BitmapKey(source, display);
  auto it = bitmaps_.byKey.find(key);
  if (it == bitmaps_.byKey.end()) return nullptr;
  if (words != nullptr && *words != it->second->words) {
    Drop(bitmaps_, it->second);
    return nullptr;
  }
  // Looked up again through Find, so that the hit also becomes the most recently drawn.
  return Find(bitmaps_, key);
}

const CachedBrush* DrawingCache::AddBitmap(const void* source, const void* display,
                                           const CachedBrush& brush, std::vector<uint32_t> words,
                                           FreeBrush freeBrush) {
  Entry entry;
  entry.key = BitmapKey(source, display);
  entry.brush = brush;
  entry.display = display;
  entry.source = source;
  entry.words = std::move(words);
  entry.free = freeBrush;
  return Add(bitmaps_, std::move(entry));
}

void DrawingCache::ForgetDisplay(const void* display) {
  DropIf(texts_, [display](const Entry& e) { return e.display == display; });
  DropIf(bitmaps_, [display](const Entry& e) { return e.display == display; });
}

void DrawingCache::ForgetFont(const std::string& fontKey) {
  DropIf(texts_, [&fontKey](const Entry& e) { return e.font == fontKey; });
}

// Entries are keyed by address: without this, a new bitmap at a freed one's address could be given
// the old brush when no words are compared.
void DrawingCache::ForgetSource(const void* source) {
  DropIf(bitmaps_, [source](const Entry& e) { return e.source == source; });
}

void DrawingCache::Clear() {
  // Texts must be seen twice again after a clear.
  std::fill(seen_.begin(), seen_.end(), 0);
  DropIf(texts_, [](const Entry&) { return true; });
  DropIf(bitmaps_, [](const Entry&) { return true; });
}

}  // namespace runner
