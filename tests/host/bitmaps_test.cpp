// The stand-in host's bitmaps, raw drawing services and video-bitmap lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/bitmaps.h"
#include "host/memory.h"
#include "tests/support/host_calls.h"

namespace {

using host::TagCopy;

// Builds a tag list for a read: 1 to 4 carry x, y, width and height, and tag 0 ends it. Negative
// numbers travel as their 32-bit pattern, -1 as 0xFFFFFFFF, and the reader has to turn them back
// into signed values.
std::vector<TagItem> ReadTags(int32_t x, int32_t y, int32_t w, int32_t h) {
  return {{1, static_cast<uint32_t>(x)},
          {2, static_cast<uint32_t>(y)},
          {3, static_cast<uint32_t>(w)},
          {4, static_cast<uint32_t>(h)},
          {0, 0}};
}

// Copies the words out so that they can be compared as a vector. The block has to hold at least
// that many words, as the length cannot be checked here.
std::vector<uint32_t> Block(const uint32_t* block, size_t words) {
  return std::vector<uint32_t>(block, block + words);
}

// Checks that every lock and read was closed and that the host's memory is balanced. Tests call it
// while their bitmaps still exist, so the bitmaps themselves must not count as live blocks.
void ExpectNothingLeft() {
  EXPECT_EQ(host::HostBitmapCounts().openLocks, 0u);
  EXPECT_EQ(host::HostBitmapCounts().openReads, 0u);
  EXPECT_EQ(host::Memory().liveBlocks, 0u);
  EXPECT_EQ(host::Memory().badFrees, 0u);
}

TEST(HostBitmaps, LockDescribesArgbBitmapWithItsModulo) {
  // Three pixels per row with a row length of 5 leaves two words of padding. Index 3 is therefore
  // padding, and 5 + 2 is the last pixel of the second row, the value 6. The modulo is counted in
  // pixels: 5, not 20 bytes.
  auto bitmap = host::MakeArgbBitmap(3, 2, {1, 2, 3, 4, 5, 6}, 5);
  BitMapLock lock{};
  void* handle = host::LockHostBitMap(bitmap.get(), 0, &lock, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(lock.modulo, 5);
  EXPECT_EQ(lock.pixelFormat, 10);
  EXPECT_EQ(lock.bytesPerPixel, 4);
  EXPECT_EQ(lock.width, 3);
  EXPECT_EQ(lock.height, 2);
  const uint32_t* base = static_cast<const uint32_t*>(lock.base);
  EXPECT_EQ(base[0], 1u);
  EXPECT_EQ(base[3], host::kPaddingArgb);
  EXPECT_EQ(base[5 + 2], 6u);
  EXPECT_EQ(host::HostBitmapCounts().openLocks, 1u);
  host::UnLockHostBitMap(handle);
  // This counter is a running total and stays at 1 after the unlock, while openLocks goes back to
  // 0. The figure is exact, so the counters have to start from zero for each test.
  EXPECT_EQ(host::HostBitmapCounts().locks, 1u);
  ExpectNothingLeft();
}

TEST(HostBitmaps, LockDescribesPenBitmap) {
  // Pens take one byte each, so with a row length of 4 the padding starts at index 2 and the
  // second row, beginning with pen 9, at index 4.
  auto bitmap = host::MakePenBitmap(2, 2, {7, 8, 9, 10}, {}, 4);
  BitMapLock lock{};
  void* handle = host::LockHostBitMap(bitmap.get(), 0, &lock, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(lock.modulo, 4);
  EXPECT_EQ(lock.pixelFormat, 14);
  EXPECT_EQ(lock.bytesPerPixel, 1);
  const uint8_t* base = static_cast<const uint8_t*>(lock.base);
  EXPECT_EQ(base[1], 8);
  EXPECT_EQ(base[2], host::kPaddingPen);
  EXPECT_EQ(base[4], 9);
  host::UnLockHostBitMap(handle);
  ExpectNothingLeft();
}

TEST(HostBitmaps, LockRefusesOtherObjectsAndCanBeMadeToFail) {
  auto bitmap = host::MakeArgbBitmap(1, 1, {0});
  auto mask = host::MakeMask(1, 1, {1});
  BitMapLock lock{};
  // A mask is a host object too, but not one that can be locked, so the kind of object has to be
  // checked before anything is written to the lock record.
  EXPECT_EQ(host::LockHostBitMap(mask.get(), 0, &lock, 0), nullptr);
  EXPECT_EQ(host::LockHostBitMap(nullptr, 0, &lock, 0), nullptr);
  host::FailHostBitmapLocks(true);
  EXPECT_EQ(host::LockHostBitMap(bitmap.get(), 0, &lock, 0), nullptr);
  host::FailHostBitmapLocks(false);
  // The address of a local variable stands for a handle that was never given out. The host has to
  // recognise this by looking the handle up, count it and leave it alone.
  int notALock = 0;
  host::UnLockHostBitMap(&notALock);
  EXPECT_EQ(host::HostBitmapCounts().badUnlocks, 1u);
  // None of the three refused attempts counts as a lock.
  EXPECT_EQ(host::HostBitmapCounts().locks, 0u);
}

// The flags choose the source bitmap and whether a mask and an alpha channel go with it. The
// number of expected words also decides how much of the block is compared.
struct ReadCase {
  const char* what;
  bool pens;
  bool withMask;
  bool withAlpha;
  std::vector<TagItem> tags;
  std::vector<uint32_t> expected;
};

// A 3 × 2 source: ARGB words 0xAA0000p0 (p = pixel number) or pens 0..5 with palette 0xFF0000p0.
// The mask hides pixel 1 and pixel 5; the alpha channel is 0x10 × (p + 1).
class HostBitmapReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HostBitmapReads, TurnMaskAlphaAndTransparentPenIntoTheAlphaByte) {
  const ReadCase& c = GetParam();
  // Entries past the six used ones hold a value that occurs in no expected result, so a pen looked
  // up at the wrong place is noticed.
  std::vector<uint32_t> palette(256, 0x12345678);
  for (uint32_t p = 0; p < 6; ++p) palette[p] = 0xFF000000 | (p << 4);
  // Both sources have rows longer than their 3 visible pixels, 4 words here and 8 pens below, so a
  // reader that ignores the row length would pick up padding.
  auto argb = host::MakeArgbBitmap(
      3, 2, {0xAA000000, 0xAA000010, 0xAA000020, 0xAA000030, 0xAA000040, 0xAA000050}, 4);
  auto pens = host::MakePenBitmap(3, 2, {0, 1, 2, 3, 4, 5}, {}, 8);
  auto mask = host::MakeMask(3, 2, {1, 0, 1, 1, 1, 0});
  auto alpha = host::MakeAlphaChannel(3, 2, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  std::vector<TagItem> tags = c.tags;
  // The cases are built before this palette exists, so they carry 1 in tag 6 as a marker. It is
  // swapped for the real address in a copy of the tags, since the parameter itself is const.
  for (TagItem& item : tags)
    if (item.tag == 6 && item.value == 1) item.value = reinterpret_cast<uintptr_t>(palette.data());

  uint32_t* block =
      host::ReadHostBitMap(c.pens ? pens.get() : argb.get(), c.withMask ? mask.get() : nullptr,
                           c.withAlpha ? alpha.get() : nullptr, tags.data());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Block(block, c.expected.size()), c.expected);
  EXPECT_EQ(host::HostBitmapCounts().openReads, 1u);
  // The block belongs to the caller, and it has to go back through this function for the count of
  // open reads to return to zero.
  host::FreeHostPixels(block);
  ASSERT_EQ(host::ReadCalls().size(), 1u);
  EXPECT_EQ(host::ReadCalls()[0].tags, host::CopyTags(tags.data()));
  ExpectNothingLeft();
}

constexpr uintptr_t kPalette = 1;  // replaced by the test's palette
// Pens are single bytes, so no pixel can equal this value and nothing becomes transparent.
constexpr uintptr_t kNoPen = 0xFFFFFFFF;

// The source's own alpha 0xAA is ignored and becomes 0xFF. A hidden pixel loses only its alpha and
// keeps its colour: 0xAA000010 gives 0x00000010. The mask wins over the alpha channel, so pixel 5
// reads 0x00000050 despite its 0x60. With x from -1 to 3 and y from 1 to 2, the first row has one
// outside pixel at each end and the second lies wholly outside. A transparent pen acts like the
// mask: pen 4 gives 0x00000040, and pen 2 stays transparent under alpha 0x30.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostBitmapReads,
    ::testing::Values(
        ReadCase{"argb",
                 false,
                 false,
                 false,
                 ReadTags(0, 0, 3, 2),
                 {0xFF000000, 0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040, 0xFF000050}},
        ReadCase{"argb part", false, false, false, ReadTags(1, 1, 2, 1), {0xFF000040, 0xFF000050}},
        ReadCase{"argb mask",
                 false,
                 true,
                 false,
                 ReadTags(0, 0, 3, 2),
                 {0xFF000000, 0x00000010, 0xFF000020, 0xFF000030, 0xFF000040, 0x00000050}},
        ReadCase{"argb alpha",
                 false,
                 false,
                 true,
                 ReadTags(0, 0, 3, 1),
                 {0x10000000, 0x20000010, 0x30000020}},
        ReadCase{"argb mask and alpha",
                 false,
                 true,
                 true,
                 ReadTags(0, 1, 3, 1),
                 {0x40000030, 0x50000040, 0x00000050}},
        ReadCase{"outside reads transparent black",
                 false,
                 false,
                 false,
                 ReadTags(-1, 1, 5, 2),
                 {0, 0xFF000030, 0xFF000040, 0xFF000050, 0, 0, 0, 0, 0, 0}},
        ReadCase{"pens with transparent pen",
                 true,
                 false,
                 false,
                 {{1, 0}, {2, 0}, {3, 3}, {4, 2}, {5, 1}, {6, kPalette}, {7, 4}, {0, 0}},
                 {0xFF000000, 0xFF000010, 0xFF000020, 0xFF000030, 0x00000040, 0xFF000050}},
        ReadCase{"pens without transparent pen",
                 true,
                 false,
                 false,
                 {{3, 3}, {4, 1}, {5, 1}, {6, kPalette}, {7, kNoPen}, {0, 0}},
                 {0xFF000000, 0xFF000010, 0xFF000020}},
        ReadCase{"pens with mask and alpha",
                 true,
                 true,
                 true,
                 {{3, 3}, {4, 1}, {5, 1}, {6, kPalette}, {7, 2}, {0, 0}},
                 {0x10000000, 0x00000010, 0x00000020}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
      // GoogleTest does not accept spaces in the names of parameterized tests, so they become
      // underscores. The names also have to differ from one another.
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(HostBitmaps, PenBitmapUsesItsOwnPaletteWithoutTag5AndNeedsOne) {
  // Pen 1 comes first in the row and picks the second entry, 0x0000FF00, which reads as 0xFF00FF00
  // because the alpha byte is set to opaque. Pen 0 follows as 0xFFFF0000.
  auto withPalette = host::MakePenBitmap(2, 1, {1, 0}, {0x00FF0000, 0x0000FF00});
  auto withoutPalette = host::MakePenBitmap(2, 1, {1, 0});
  auto tags = ReadTags(0, 0, 2, 1);
  uint32_t* block = host::ReadHostBitMap(withPalette.get(), nullptr, nullptr, tags.data());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Block(block, 2), (std::vector<uint32_t>{0xFF00FF00, 0xFFFF0000}));
  host::FreeHostPixels(block);
  // Without a palette of its own or one in the tags, pens cannot be turned into colours, so the
  // read is refused.
  EXPECT_EQ(host::ReadHostBitMap(withoutPalette.get(), nullptr, nullptr, tags.data()), nullptr);
  ExpectNothingLeft();
}

TEST(HostBitmaps, ReadRefusesEmptyHugeAndWrongInput) {
  auto bitmap = host::MakeArgbBitmap(4, 4, std::vector<uint32_t>(16, 1));
  auto mask = host::MakeMask(4, 4, std::vector<uint8_t>(16, 1));
  // 65536 × 65536 is 2^32 pixels, which wraps to 0 in 32 bits, so the size has to be worked out in
  // a wider type before it is checked. The last list holds only its end tag: a missing width or
  // height is refused like a zero one.
  for (auto tags : {ReadTags(0, 0, 0, 4), ReadTags(0, 0, 4, 0), ReadTags(0, 0, -4, 4),
                    ReadTags(0, 0, 4, -1), ReadTags(0, 0, 65536, 65536),
                    ReadTags(0, 0, INT32_MAX, INT32_MAX), std::vector<TagItem>{{0, 0}}}) {
    EXPECT_EQ(host::ReadHostBitMap(bitmap.get(), nullptr, nullptr, tags.data()), nullptr);
  }
  auto tags = ReadTags(0, 0, 4, 4);
  // Each of the three arguments is given an object of the wrong kind in turn: a mask as the
  // bitmap, a bitmap as the mask and a mask as the alpha channel.
  EXPECT_EQ(host::ReadHostBitMap(mask.get(), nullptr, nullptr, tags.data()), nullptr);
  EXPECT_EQ(host::ReadHostBitMap(bitmap.get(), bitmap.get(), nullptr, tags.data()), nullptr);
  EXPECT_EQ(host::ReadHostBitMap(bitmap.get(), nullptr, mask.get(), tags.data()), nullptr);
  host::FailHostBitmapReads(true);
  EXPECT_EQ(host::ReadHostBitMap(bitmap.get(), nullptr, nullptr, tags.data()), nullptr);
  host::FailHostBitmapReads(false);
  // Every argument is valid this time, so only the failing allocation can cause the null.
  host::FailAllocationAt(1);
  EXPECT_EQ(host::ReadHostBitMap(bitmap.get(), nullptr, nullptr, tags.data()), nullptr);
  // Refused reads are not counted, whichever step refused them.
  EXPECT_EQ(host::HostBitmapCounts().reads, 0u);
  ExpectNothingLeft();
}

TEST(HostBitmaps, FreeHostPixelsReportsBlocksItDidNotGiveOut) {
  // This is real host memory, but it did not come from a bitmap read. FreeHostPixels has to report
  // it without releasing it, because FreeMem at the end still needs the block. Null is passed as
  // well and adds nothing, hence a count of 1 after two calls.
  void* other = host::AllocMem(16);
  host::FreeHostPixels(other);
  host::FreeHostPixels(nullptr);
  EXPECT_EQ(host::HostBitmapCounts().badPixelFrees, 1u);
  host::FreeMem(other);
}

// ---- Raw drawing --------------------------------------------------------------------------------

constexpr int32_t kW = 8;
constexpr int32_t kH = 6;

// Describes a pixel buffer: tag 2 is the row length, tag 1 the pixel format, here the 10 that ARGB
// locks report, and tag 3 the height. The numbers are deliberately not ascending in the list, so a
// service has to search by tag and not by position.
std::vector<TagItem> RawTags(int32_t width = kW, int32_t height = kH) {
  return {{2, static_cast<uint32_t>(width)}, {1, 10}, {3, static_cast<uint32_t>(height)}, {0, 0}};
}

// The buffer as rows of '.' and '#' ('#' for colour 1), for compact expectations.
std::vector<std::string> Picture(const std::vector<uint32_t>& pixels, int32_t width = kW) {
  // The number of rows comes from the size of the buffer: 48 pixels at a width of 8 give 6
  // strings.
  std::vector<std::string> rows;
  for (size_t y = 0; y < pixels.size() / width; ++y) {
    std::string row;
    for (int32_t x = 0; x < width; ++x) row += pixels[y * width + x] == 1 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The rectangle as passed in, possibly outside the buffer, and the picture it has to leave.
struct RectCase {
  int32_t x, y, w, h;
  std::vector<std::string> picture;
};

class RawRectFills : public ::testing::TestWithParam<RectCase> {};

TEST_P(RawRectFills, AreClippedToTheBuffer) {
  const RectCase& c = GetParam();
  std::vector<uint32_t> pixels(kW * kH, 0);
  auto tags = RawTags();
  EXPECT_EQ(host::RawRectFill(pixels.data(), c.x, c.y, c.w, c.h, 1, 1, tags.data()), 0);
  EXPECT_EQ(Picture(pixels), c.picture);
  ASSERT_EQ(host::RawCalls().size(), 1u);
  EXPECT_EQ(host::RawCalls()[0].service, "RectFill");
  // The record keeps the coordinates as they were passed, not as they were clipped, so a test can
  // see exactly what the caller asked for.
  EXPECT_EQ(host::RawCalls()[0].coordinates, (std::vector<int32_t>{c.x, c.y, c.w, c.h}));
  EXPECT_EQ(host::RawCalls()[0].tags, (TagCopy{{2, kW}, {1, 10}, {3, kH}}));
}

const std::vector<std::string> kEmpty(kH, "........");

// The fill at (-2, -1) of size 4 × 3 covers x -2 to 1 and y -1 to 1, which leaves the 2 × 2
// corner. INT32_MIN + INT32_MAX is -1, still left of the buffer. Starting at INT32_MAX with that
// same width, the right edge does not fit in 32 bits, so edges have to be added in a wider type. A
// negative width draws nothing and is not mirrored. (8, 0) and (0, 6) are the first positions
// outside.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawRectFills,
    ::testing::Values(
        RectCase{
            1, 1, 3, 2, {"........", ".###....", ".###....", "........", "........", "........"}},
        RectCase{
            -2, -1, 4, 3, {"##......", "##......", "........", "........", "........", "........"}},
        RectCase{
            6, 4, 10, 10, {"........", "........", "........", "........", "......##", "......##"}},
        RectCase{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, kEmpty},
        RectCase{-5, -5, INT32_MAX, INT32_MAX, std::vector<std::string>(kH, "########")},
        RectCase{INT32_MAX, 0, INT32_MAX, 3, kEmpty}, RectCase{0, 0, -3, 3, kEmpty},
        RectCase{8, 0, 1, 1, kEmpty}, RectCase{0, 6, 1, 1, kEmpty}));

TEST(RawDrawing, WritePixelOnlyInsideTheBuffer) {
  std::vector<uint32_t> pixels(kW * kH, 0);
  auto tags = RawTags();
  // (0, 0) and (7, 5) are the outermost pixels that count. (8, 0) would be index 8, the start of
  // the second row, if only the index were checked, so x needs its own limit; the empty second row
  // shows that it has one.
  struct {
    int32_t x, y;
  } points[] = {{0, 0}, {7, 5}, {-1, 0}, {8, 0}, {0, 6}, {INT32_MIN, INT32_MAX}, {3, 2}};
  for (auto p : points) host::RawWritePixel(pixels.data(), p.x, p.y, 1, 1, tags.data());
  EXPECT_EQ(Picture(pixels), (std::vector<std::string>{"#.......", "........", "...#....",
                                                       "........", "........", ".......#"}));
  // All seven calls are recorded, although only three of them drew anything.
  EXPECT_EQ(host::RawCalls().size(), 7u);
}

TEST(RawDrawing, DrawAndReadWithoutARecordWhileRecordingIsOff) {
  std::vector<uint32_t> pixels(kW * kH, 0);
  auto tags = RawTags();
  // Switching recording off affects only the logs. The rectangle, pixel and line drawn meanwhile
  // still have to appear in the final picture.
  host::RecordHostCalls(false);
  host::RawRectFill(pixels.data(), 1, 1, 2, 1, 1, 1, tags.data());
  host::RawWritePixel(pixels.data(), 7, 5, 1, 1, tags.data());
  host::RawLine(pixels.data(), 0, 3, 3, 3, 1, 1, tags.data());
  auto bitmap = host::MakeArgbBitmap(2, 1, {1, 2});
  const TagItem readTags[] = {{3, 2}, {4, 1}, {0, 0}};
  // The block goes straight from the read to its release, so nothing is left open; only the
  // missing log entry matters here.
  host::FreeHostPixels(host::ReadHostBitMap(bitmap.get(), nullptr, nullptr, readTags));
  EXPECT_TRUE(host::RawCalls().empty());
  EXPECT_TRUE(host::ReadCalls().empty());
  host::RecordHostCalls(true);
  host::RawWritePixel(pixels.data(), 0, 0, 1, 1, tags.data());
  // Only the call made after recording was switched on again is in the log; the earlier ones are
  // not added later.
  EXPECT_EQ(host::RawCalls().size(), 1u);
  EXPECT_EQ(Picture(pixels), (std::vector<std::string>{"#.......", ".##.....", "........",
                                                       "####....", "........", ".......#"}));
}

// Both end points, which belong to the line, and the picture it has to leave.
struct LineCase {
  int32_t x1, y1, x2, y2;
  std::vector<std::string> picture;
};

class RawLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(RawLines, DrawBothEndsAndClip) {
  const LineCase& c = GetParam();
  std::vector<uint32_t> pixels(kW * kH, 0);
  auto tags = RawTags();
  EXPECT_EQ(host::RawLine(pixels.data(), c.x1, c.y1, c.x2, c.y2, 1, 1, tags.data()), 0);
  EXPECT_EQ(Picture(pixels), c.picture);
}

// From (0, 0) to (4, 2) each row advances about two pixels, and the same line drawn backwards has
// to set the same ones. A span from INT32_MIN to INT32_MAX is 2^32 - 1, too large for 32-bit
// differences. Clipping has to keep the slope of the whole line: from (5, 3) to (10, 20) x grows
// by 5/17 per row, so rows 3, 4 and 5 lie at 5, 5.29 and 5.59, which rounds to 5, 5 and 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawLines,
    ::testing::Values(
        LineCase{
            1, 1, 1, 1, {"........", ".#......", "........", "........", "........", "........"}},
        LineCase{
            0, 0, 4, 2, {"#.......", ".##.....", "...##...", "........", "........", "........"}},
        LineCase{
            4, 2, 0, 0, {"#.......", ".##.....", "...##...", "........", "........", "........"}},
        LineCase{
            2, 0, 2, 5, {"..#.....", "..#.....", "..#.....", "..#.....", "..#.....", "..#....."}},
        LineCase{
            0, 5, 5, 0, {".....#..", "....#...", "...#....", "..#.....", ".#......", "#......."}},
        LineCase{-1000,
                 3,
                 1000,
                 3,
                 {"........", "........", "........", "########", "........", "........"}},
        LineCase{INT32_MIN,
                 2,
                 INT32_MAX,
                 2,
                 {"........", "........", "########", "........", "........", "........"}},
        LineCase{INT32_MIN,
                 INT32_MIN,
                 INT32_MAX,
                 INT32_MAX,
                 {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}},
        LineCase{-3, -3, 20, -3, kEmpty}, LineCase{9, 0, 9, 5, kEmpty},
        LineCase{10,
                 20,
                 5,
                 3,
                 {"........", "........", "........", ".....#..", ".....#..", "......#."}}));

TEST(RawDrawing, RefuseBuffersTheyCannotDescribe) {
  std::vector<uint32_t> pixels(kW * kH, 0);
  // Row length, pixel format and height are all required, and a zero length or height is as bad as
  // a missing one. The last list holds nothing but its end tag.
  std::vector<std::vector<TagItem>> bad = {
      {{2, kW}, {1, 10}, {0, 0}},           // no height
      {{2, kW}, {1, 14}, {3, kH}, {0, 0}},  // another pixel format
      {{1, 10}, {3, kH}, {0, 0}},           // no row length
      {{2, 0}, {1, 10}, {3, kH}, {0, 0}},  {{2, kW}, {1, 10}, {3, 0}, {0, 0}}, {{0, 0}}};
  for (auto& tags : bad) {
    // A refusal returns 1, while a shape that lies wholly outside a valid buffer returns 0. The
    // picture at the end shows that refused calls drew nothing.
    EXPECT_EQ(host::RawRectFill(pixels.data(), 0, 0, 2, 2, 1, 1, tags.data()), 1);
    EXPECT_EQ(host::RawWritePixel(pixels.data(), 0, 0, 1, 1, tags.data()), 1);
    EXPECT_EQ(host::RawLine(pixels.data(), 0, 0, 3, 3, 1, 1, tags.data()), 1);
  }
  auto good = RawTags();
  // The tags are valid here, so only the null buffer can be the reason for the refusal.
  EXPECT_EQ(host::RawRectFill(nullptr, 0, 0, 2, 2, 1, 1, good.data()), 1);
  EXPECT_EQ(Picture(pixels), kEmpty);
}

TEST(RawDrawing, HostWithoutHeightTagClipsRowsAtZeroOnly) {
  std::vector<uint32_t> pixels(kW * kH, 0);
  std::vector<TagItem> tags = {{2, kW}, {1, 10}, {0, 0}};
  // With this switch off, a list without tag 3 is accepted, where the test above expects it to be
  // refused.
  host::HonourRawHeightTag(false);
  // Columns are still clipped, so x -1 to 1 becomes 0 to 1. Rows have no lower limit now, so the
  // caller has to stay inside: rows 4 and 5 are the last two of the 6.
  EXPECT_EQ(host::RawRectFill(pixels.data(), -1, 4, 3, 2, 1, 1, tags.data()), 0);
  EXPECT_EQ(host::RawWritePixel(pixels.data(), 7, 0, 1, 1, tags.data()), 0);
  // The setting outlives the call, so it is switched back before the test ends.
  host::HonourRawHeightTag(true);
  EXPECT_EQ(Picture(pixels), (std::vector<std::string>{".......#", "........", "........",
                                                       "........", "##......", "##......"}));
}

// ---- Video bitmaps ------------------------------------------------------------------------------

TEST(HostVideoBitmaps, FoundOnlyWhileRegistered) {
  // Only the addresses of these two variables matter; they serve as two distinct objects to
  // register.
  int first = 0;
  int second = 0;
  HostHandle a = host::RegisterVideoBitmap(&first);
  HostHandle b = host::RegisterVideoBitmap(&second);
  // The lookup takes a pointer to the handle and gives back the address that was registered under
  // it.
  EXPECT_EQ(host::FindVideoBitmap(&a, 0), &first);
  EXPECT_EQ(host::FindVideoBitmap(&b, 0), &second);
  HostHandle unknown{};
  EXPECT_EQ(host::FindVideoBitmap(&unknown, 0), nullptr);
  EXPECT_EQ(host::FindVideoBitmap(nullptr, 0), nullptr);
  // Unregistering goes by the object's address. The value in a has not changed, but from now on it
  // finds nothing, while the other registration has to stay untouched.
  host::UnregisterVideoBitmap(&first);
  EXPECT_EQ(host::FindVideoBitmap(&a, 0), nullptr);
  EXPECT_EQ(host::FindVideoBitmap(&b, 0), &second);
}

}  // namespace
