// Memory bitmaps: row lengths per type, the tags, the lock, the attributes and the failures.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "host/memory.h"
#include "render/memory_bitmap.h"
#include "tests/support/plugin_harness.h"

namespace {

using test::PluginTest;

// Stands for a list without tag 3. The value 0 can't serve for that, because a tag 3 of 0 is a
// case of its own in the table below.
constexpr uint32_t kNoTag3 = UINT32_MAX;

// One bitmap and the answers expected for it. The height is not part of the case: the test uses 7
// throughout.
struct RowCase {
  int32_t type;
  int32_t width;
  uint32_t tag3;  // kNoTag3: no tag 3 in the list
  int32_t bytesPerRow;
  int32_t modulo;
  int32_t pixelFormat;
  int32_t bytesPerPixel;
};

class MemoryBitmapRows : public PluginTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(MemoryBitmapRows, LockAndAttributesDescribeTheBitmap) {
  const RowCase& c = GetParam();
  // Init reports success as 1, unlike Require in the presentation tests, which reports it as 0.
  ASSERT_EQ(plugin.Init(), 1);
  std::vector<TagItem> tags;
  if (c.tag3 != kNoTag3) tags.push_back({3, c.tag3});
  // The pair {0, 0} ends the list, so it has to be pushed last, also when no other tag is present.
  tags.push_back({0, 0});
  SoftBitmap* bitmap = plugin.ep().AllocBitMap(c.type, c.width, 7, 0, tags.data());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(plugin.ep().GetBitMapAttr(bitmap, 0), c.width);
  EXPECT_EQ(plugin.ep().GetBitMapAttr(bitmap, 1), 7);
  EXPECT_EQ(plugin.ep().GetBitMapAttr(bitmap, 2), c.bytesPerRow);
  EXPECT_EQ(plugin.ep().GetBitMapAttr(bitmap, 3), 0);
  // Attribute numbers outside the known ones are answered with 0 and not with an error.
  EXPECT_EQ(plugin.ep().GetBitMapAttr(bitmap, -1), 0);
  // The pixel memory is exactly bytesPerRow × height bytes (record plus pixels).
  EXPECT_EQ(host::Memory().liveBytes, sizeof(SoftBitmap) + static_cast<size_t>(c.bytesPerRow) * 7);

  // Starts zeroed, so that a base or size found afterwards must have come from the lock call.
  BitMapLock lock{};
  // The second argument has no influence on the result: this lock passes a variable, the next one
  // a null pointer, and both succeed.
  int unused = 0;
  EXPECT_EQ(plugin.ep().LockBitMap(bitmap, &unused, &lock), bitmap);
  EXPECT_EQ(lock.base, bitmap->pixels);
  EXPECT_NE(lock.base, nullptr);
  // The modulo counts pixels, not bytes: a type 0 row of 40 bytes at 4 bytes per pixel gives 10.
  // With 1 byte per pixel it equals the row length.
  EXPECT_EQ(lock.modulo, c.modulo);
  EXPECT_EQ(lock.pixelFormat, c.pixelFormat);
  EXPECT_EQ(lock.bytesPerPixel, c.bytesPerPixel);
  EXPECT_EQ(lock.width, c.width);
  EXPECT_EQ(lock.height, 7);
  // A second lock without an unlock gives the same answer.
  BitMapLock again{};
  EXPECT_EQ(plugin.ep().LockBitMap(bitmap, nullptr, &again), bitmap);
  EXPECT_EQ(again.base, lock.base);
  plugin.ep().UnLockBitMap(&lock);
  plugin.ep().FreeBitMap(bitmap);
}

// Type 0 takes 4 bytes per pixel, types 1 and 3 take one. Type 2 packs 8 pixels into a byte and
// rounds the row up to whole 16-bit words: width 16 needs one word, 2 bytes, while 17 needs two, 4
// bytes, and 33 needs three, 6 bytes.
INSTANTIATE_TEST_SUITE_P(
    Types, MemoryBitmapRows,
    ::testing::Values(RowCase{0, 10, kNoTag3, 40, 10, 10, 4},
                      RowCase{1, 10, kNoTag3, 10, 10, 14, 1}, RowCase{2, 1, kNoTag3, 2, 2, 15, 1},
                      RowCase{2, 16, kNoTag3, 2, 2, 15, 1}, RowCase{2, 17, kNoTag3, 4, 4, 15, 1},
                      RowCase{2, 33, kNoTag3, 6, 6, 15, 1}, RowCase{3, 10, kNoTag3, 10, 10, 14, 1},
                      // Tag 3 counts for types 1 and 2 only; 0 means the default.
                      RowCase{1, 10, 64, 64, 64, 14, 1}, RowCase{2, 17, 10, 10, 10, 15, 1},
                      RowCase{1, 10, 0, 10, 10, 14, 1}, RowCase{0, 10, 64, 40, 10, 10, 4},
                      RowCase{3, 10, 64, 10, 10, 14, 1},
                      // A row length that is not whole pixels: the modulo truncates.
                      RowCase{0, 3, kNoTag3, 12, 3, 10, 4}));

struct DataCase {
  int32_t type;
  bool copied;
};

class MemoryBitmapData : public PluginTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(MemoryBitmapData, InitialDataIsCopiedOverClearedMemoryForTypes1And2Only) {
  ASSERT_EQ(plugin.Init(), 1);
  // Sized for the longest row of the four types, 40 bytes for type 0 at width 10, times 3 rows, so
  // the comparison below stays inside the source for each type.
  std::vector<uint8_t> data(40 * 3);
  // The bytes run from 1 to 120. None is 0, so a copied byte can't be mistaken for a cleared one.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  TagItem tags[] = {{2, reinterpret_cast<uintptr_t>(data.data())}, {0, 0}};
  SoftBitmap* bitmap = plugin.ep().AllocBitMap(GetParam().type, 10, 3, 0x1, tags);
  ASSERT_NE(bitmap, nullptr);
  // The row length depends on the type: 120 bytes are compared for type 0, 30 for types 1 and 3,
  // and 6 for type 2.
  size_t bytes = static_cast<size_t>(plugin.ep().GetBitMapAttr(bitmap, 2)) * 3;
  for (size_t i = 0; i < bytes; ++i) {
    ASSERT_EQ(bitmap->pixels[i], GetParam().copied ? data[i] : 0) << "byte " << i;
  }
  plugin.ep().FreeBitMap(bitmap);
}

INSTANTIATE_TEST_SUITE_P(Types, MemoryBitmapData,
                         ::testing::Values(DataCase{0, false}, DataCase{1, true}, DataCase{2, true},
                                           DataCase{3, false}));

TEST_F(PluginTest, MemoryBitmapClearFlagGivesZeroedPixels) {
  ASSERT_EQ(plugin.Init(), 1);
  // The second value sets every bit, which shows that the other flag bits don't keep bit 0 from
  // clearing the pixels.
  for (uint32_t flags : {0x1u, 0xFFFFFFFFu}) {
    // A null tag list is accepted and means no tags.
    SoftBitmap* bitmap = plugin.ep().AllocBitMap(0, 64, 64, flags, nullptr);
    ASSERT_NE(bitmap, nullptr);
    for (size_t i = 0; i < 64u * 64u * 4u; ++i) ASSERT_EQ(bitmap->pixels[i], 0) << "byte " << i;
    plugin.ep().FreeBitMap(bitmap);
  }
}

TEST_F(PluginTest, MemoryBitmapTagsTakeTheLaterValueAndSkipNullData) {
  ASSERT_EQ(plugin.Init(), 1);
  uint8_t first[32] = {1};
  uint8_t second[32] = {9, 8, 7};
  // The list repeats tags 2 and 3 with different values, has an unknown tag 99 in between, and
  // goes on after its end mark. The last pair must not be read, or the row length would be 100.
  TagItem tags[] = {{2, reinterpret_cast<uintptr_t>(first)},
                    {3, 2},
                    {99, 5},
                    {2, reinterpret_cast<uintptr_t>(second)},
                    {3, 4},
                    {0, 0},
                    {3, 100}};
  SoftBitmap* bitmap = plugin.ep().AllocBitMap(1, 3, 2, 0, tags);
  ASSERT_NE(bitmap, nullptr);
  // 4 is the later of the two values for tag 3. The earlier one would give 2, and the width alone
  // 3.
  EXPECT_EQ(plugin.ep().GetBitMapAttr(bitmap, 2), 4);
  EXPECT_EQ(bitmap->pixels[0], 9);
  EXPECT_EQ(bitmap->pixels[2], 7);
  plugin.ep().FreeBitMap(bitmap);

  TagItem nullData[] = {{2, 0}, {0, 0}};
  bitmap = plugin.ep().AllocBitMap(1, 3, 2, 0x1, nullData);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->pixels[0], 0);
  plugin.ep().FreeBitMap(bitmap);
}

// Arguments that AllocBitMap must refuse. The tag is held in 64 bits so that -1 can mean "absent"
// while 0xFFFFFFF0 still fits as a positive number.
struct FailCase {
  const char* what;
  int32_t type;
  int32_t width;
  int32_t height;
  int64_t tag3;  // -1: no tag
};

class MemoryBitmapFailures : public PluginTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(MemoryBitmapFailures, GiveNullAndLeaveNothingAllocated) {
  const FailCase& c = GetParam();
  ASSERT_EQ(plugin.Init(), 1);
  std::vector<TagItem> tags;
  if (c.tag3 >= 0) tags.push_back({3, static_cast<uintptr_t>(c.tag3)});
  tags.push_back({0, 0});
  EXPECT_EQ(plugin.ep().AllocBitMap(c.type, c.width, c.height, 0x1, tags.data()), nullptr);
  // Checks for leaks as well as for the null result: a record allocated before the refusal has to
  // be released again.
  EXPECT_EQ(host::Memory().liveBlocks, 0u);
}

// Several cases would look valid after 32-bit arithmetic. 65536 × 4 × 65536 and 0x10000 × 0x10000
// both wrap to 0, two negative sizes multiply to a positive byte count, and 0xFFFFFFF0 read as a
// signed number is -16.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryBitmapFailures,
    ::testing::Values(FailCase{"type 4", 4, 10, 10, -1}, FailCase{"type -1", -1, 10, 10, -1},
                      FailCase{"width 0", 0, 0, 10, -1}, FailCase{"height 0", 1, 10, 0, -1},
                      FailCase{"type 2 width 0", 2, 0, 10, -1},
                      FailCase{"negative width", 0, -10, 10, -1},
                      FailCase{"negative height", 3, 10, -1, -1},
                      FailCase{"negative height, negative width", 0, -4, -4, -1},
                      FailCase{"row length beyond 32 bits", 0, INT32_MAX, 1, -1},
                      FailCase{"byte count beyond 32 bits", 0, 65536, 65536, -1},
                      FailCase{"huge rows and height", 3, INT32_MAX, INT32_MAX, -1},
                      FailCase{"negative tag 3", 1, 10, 10, 0xFFFFFFF0},
                      FailCase{"tag 3 times height beyond 32 bits", 1, 10, 0x10000, 0x10000}),
    [](const ::testing::TestParamInfo<FailCase>& info) {
      // GoogleTest allows only letters, digits and underscores here, so "type -1" becomes
      // "type__1". Two texts that differ only in punctuation would collide.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(PluginTest, MemoryBitmapFailedAllocationsLeaveNothing) {
  ASSERT_EQ(plugin.Init(), 1);
  // A bitmap takes two blocks, the record and the pixels, so each is made to fail in turn. When
  // the second fails, the first must be given back.
  for (size_t n : {1u, 2u}) {
    for (uint32_t flags : {0u, 1u}) {
      // Armed again before each call, so that every combination of position and flag meets its own
      // failure.
      host::FailAllocationAt(n);
      EXPECT_EQ(plugin.ep().AllocBitMap(0, 10, 10, flags, nullptr), nullptr) << n;
      EXPECT_EQ(host::Memory().liveBlocks, 0u);
    }
  }
  host::FailAllocationAt(0);
}

}  // namespace
