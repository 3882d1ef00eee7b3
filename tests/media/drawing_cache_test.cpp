// The brushes kept for text and bitmaps stay within their bounds, least recently drawn first out,
// and each goes (freed exactly once) with its display, its font or its bitmap.
#include "runner/media/drawing_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runner/media/text.h"

namespace {

using runner::CachedBrush;
using runner::DrawingCache;

// Brushes are fake addresses; each free is counted by address.
std::map<VideoBitmap*, int>& Frees() {
  // CountFree is passed as a plain function pointer and cannot carry state, so the counts live in
  // this one map shared by the tests.
  static std::map<VideoBitmap*, int> frees;
  return frees;
}
void CountFree(VideoBitmap* brush) {
  ++Frees()[brush];
}
// The addresses are only compared and counted, never read through. Steps of 16 keep them distinct,
// and the base keeps Brush(0) from being null: Brush(1) is 0x1010.
VideoBitmap* Brush(size_t n) {
  return reinterpret_cast<VideoBitmap*>(0x1000 + n * 16);
}

// Only their addresses matter, as the identities of two displays.
int display1, display2;
const std::string kSans = DrawingCache::FontKey("sans.ttf", 16, 0);
const std::string kSerif = DrawingCache::FontKey("serif.ttf", 16, 0);

// Only the display, the font and the text vary, so two keys differ exactly when one of these does.
std::string Key(const void* display, const std::string& font, const std::string& text) {
  return DrawingCache::TextKey(display, font, 16, 0, 0, 'l', 0xFFFFFFFF, text);
}

class DrawingCacheTest : public ::testing::Test {
 protected:
  // The map outlives each test, so counts from the one before have to be dropped.
  void SetUp() override { Frees().clear(); }
  // Returns how many different brushes were freed, and fails the test for any that was freed more
  // than once.
  size_t FreedOnce() {
    size_t n = 0;
    for (const auto& [brush, count] : Frees()) {
      EXPECT_EQ(count, 1) << brush;
      ++n;
    }
    return n;
  }
  DrawingCache cache;
};

TEST_F(DrawingCacheTest, TextsStayWithinTheirCountLeastRecentlyDrawnFirstOut) {
  // A hundred more than the cache may hold, so exactly a hundred must be freed.
  const size_t total = DrawingCache::kMaxTexts + 100;
  for (size_t i = 0; i < total; ++i) {
    ASSERT_NE(cache.AddText(Key(&display1, kSans, std::to_string(i)), kSans, &display1,
                            {Brush(i), 4, 4}, &CountFree),
              nullptr);
    // The first text is drawn again and again: it is never the least recently drawn.
    ASSERT_NE(cache.FindText(Key(&display1, kSans, "0")), nullptr) << i;
  }
  EXPECT_EQ(cache.Texts(), DrawingCache::kMaxTexts);
  EXPECT_EQ(FreedOnce(), total - DrawingCache::kMaxTexts);
  EXPECT_EQ(Frees().count(Brush(0)), 0u);
  // With text 0 refreshed on every round, text 1 is the oldest and goes first.
  EXPECT_EQ(Frees().count(Brush(1)), 1u);
  EXPECT_EQ(cache.FindText(Key(&display1, kSans, "1")), nullptr);
  const CachedBrush* last = cache.FindText(Key(&display1, kSans, std::to_string(total - 1)));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->brush, Brush(total - 1));
}

TEST_F(DrawingCacheTest, TextsStayWithinTheirBytes) {
  // Brushes of 1024 × 256 pixels: a MiB each.
  const size_t fit = DrawingCache::kMaxTextBytes / (1024 * 256 * 4);
  // Adds twice as many as the pixel bytes alone would allow, so the byte limit and not the count
  // has to push texts out.
  for (size_t i = 0; i < 2 * fit; ++i)
    cache.AddText(Key(&display1, kSans, std::to_string(i)), kSans, &display1, {Brush(i), 1024, 256},
                  &CountFree);
  EXPECT_LE(cache.TextBytes(), DrawingCache::kMaxTextBytes);
  // This bound and the next leave room for exactly fit - 1 texts: a full fit of them, counted by
  // pixels alone, is already one too many.
  EXPECT_LT(cache.Texts(), fit);
  EXPECT_GE(cache.Texts(), fit - 1);
  // Each brush is either still held or freed once, so none is lost when it is pushed out.
  EXPECT_EQ(FreedOnce(), 2 * fit - cache.Texts());
}

TEST_F(DrawingCacheTest, ABrushLargerThanTheCacheIsFreedAtOnce) {
  // At four bytes a pixel this brush takes 1 GiB. The cache owns a brush from the call on, even
  // when it refuses it: null comes back and the brush has already been freed, so a caller must
  // neither draw nor free it.
  EXPECT_EQ(cache.AddText(Key(&display1, kSans, "huge"), kSans, &display1, {Brush(1), 16384, 16384},
                          &CountFree),
            nullptr);
  EXPECT_EQ(cache.Texts(), 0u);
  EXPECT_EQ(cache.TextBytes(), 0u);
  EXPECT_EQ(FreedOnce(), 1u);
}

TEST_F(DrawingCacheTest, AClosedDisplayAFontAndAFreedBitmapLeaveNothingOfTheirs) {
  cache.AddText(Key(&display1, kSans, "a"), kSans, &display1, {Brush(1), 4, 4}, &CountFree);
  cache.AddText(Key(&display1, kSerif, "a"), kSerif, &display1, {Brush(2), 4, 4}, &CountFree);
  cache.AddText(Key(&display2, kSans, "a"), kSans, &display2, {Brush(3), 4, 4}, &CountFree);
  int image = 0;
  cache.AddBitmap(&image, &display1, {Brush(4), 2, 2}, {}, &CountFree);
  cache.AddBitmap(&image, &display2, {Brush(5), 2, 2}, {}, &CountFree);

  // A font's texts go on both displays, here brushes 1 and 3, while the text in the other font
  // stays.
  cache.ForgetFont(kSans);
  EXPECT_EQ(cache.FindText(Key(&display1, kSans, "a")), nullptr);
  EXPECT_EQ(cache.FindText(Key(&display2, kSans, "a")), nullptr);
  EXPECT_NE(cache.FindText(Key(&display1, kSerif, "a")), nullptr);
  EXPECT_EQ(FreedOnce(), 2u);

  // Takes brush 2, a text, and brush 4, a bitmap. No text is left, because the only one of
  // display2 went with its font.
  cache.ForgetDisplay(&display1);
  EXPECT_EQ(cache.Texts(), 0u);
  EXPECT_EQ(cache.FindBitmap(&image, &display1, nullptr), nullptr);
  EXPECT_NE(cache.FindBitmap(&image, &display2, nullptr), nullptr);
  EXPECT_EQ(FreedOnce(), 4u);

  // The last brush, 5, goes with its bitmap, and the byte totals must return to zero, which shows
  // that each removal takes off what was added.
  cache.ForgetSource(&image);
  EXPECT_EQ(cache.Bitmaps(), 0u);
  EXPECT_EQ(cache.BitmapBytes(), 0u);
  EXPECT_EQ(cache.TextBytes(), 0u);
  EXPECT_EQ(FreedOnce(), 5u);
}

TEST_F(DrawingCacheTest, ABitmapWhosePixelsChangedIsNotDrawnFromItsOldBrush) {
  int memory = 0;
  std::vector<uint32_t> words = {1, 2, 3, 4};
  cache.AddBitmap(&memory, &display1, {Brush(1), 2, 2}, words, &CountFree);
  EXPECT_NE(cache.FindBitmap(&memory, &display1, &words), nullptr);
  words[3] = 5;
  // The lookup itself drops the outdated entry and frees its brush, as the next two checks show,
  // so a pointer from an earlier FindBitmap must not be used after it.
  EXPECT_EQ(cache.FindBitmap(&memory, &display1, &words), nullptr);
  EXPECT_EQ(cache.Bitmaps(), 0u);
  EXPECT_EQ(FreedOnce(), 1u);
}

// SeenBefore also records the key it is asked about, so asking twice changes the answer. A text
// that is drawn once, such as a changing score, stays out of the cache this way.
TEST_F(DrawingCacheTest, ATextIsWorthABrushFromItsSecondDrawingOn) {
  EXPECT_FALSE(cache.SeenBefore(Key(&display1, kSans, "score 1")));
  EXPECT_FALSE(cache.SeenBefore(Key(&display1, kSans, "score 2")));
  EXPECT_TRUE(cache.SeenBefore(Key(&display1, kSans, "score 1")));
  EXPECT_FALSE(cache.SeenBefore(Key(&display2, kSans, "score 1")));
  cache.Clear();
  // This text was recorded above, so only Clear can make the answer false again.
  EXPECT_FALSE(cache.SeenBefore(Key(&display1, kSans, "score 2")));
}

TEST(FontCacheClosing, NamesEachFontItClosesByFileSizeAndStyle) {
  runner::FontCache fonts;
  std::vector<std::string> closed;
  fonts.OnClose([&closed](const std::string& path, int size, int flags) {
    closed.push_back(path + " " + std::to_string(size) + " " + std::to_string(flags));
  });
  std::string error;
  for (int size = 1; size <= static_cast<int>(runner::FontCache::kMaxOpenFonts) + 2; ++size) {
    runner::TextStyle style;
    style.size = size;
    // Only the first font is bold, so its flags differ from the others' and the callback's third
    // value is checked too.
    style.bold = size == 1;
    ASSERT_NE(fonts.Find(style, &error), nullptr) << error;
  }
  const std::string sans = runner::kDefaultFont;
  // Two fonts above the limit close the two found longest ago, sizes 1 and 2, in that order.
  EXPECT_EQ(closed, (std::vector<std::string>{sans + " 1 1", sans + " 2 0"}));
  fonts.Close();
  // Close reports the fonts still open, so with the two before, each font opened has been named
  // once.
  EXPECT_EQ(closed.size(), runner::FontCache::kMaxOpenFonts + 2);
}

}  // namespace
