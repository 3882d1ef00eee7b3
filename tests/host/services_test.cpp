// The stand-in host's own services and the operating-system stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "host/memory.h"
#include "host/runtime.h"
#include "os/os_library.h"

namespace {

// The byte count covers the sizes asked for and no bookkeeping: 100 + 4 * 8 = 132.
TEST(HostMemory, CountsLiveBlocksAndBytes) {
  void* a = host::AllocMem(100);
  void* b = host::AllocMemZeroed(4, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(host::Memory().liveBlocks, 2u);
  EXPECT_EQ(host::Memory().liveBytes, 132u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<unsigned char*>(b)[i], 0);
  host::FreeMem(a);
  host::FreeMem(b);
  EXPECT_EQ(host::Memory().liveBlocks, 0u);
  EXPECT_EQ(host::Memory().liveBytes, 0u);
}

// The second free of `a` and the free of a local variable are the two bad ones. Freeing null is
// not counted.
TEST(HostMemory, DoubleAndUnknownFreesAreReportedNotFatal) {
  void* a = host::AllocMem(8);
  host::FreeMem(a);
  host::FreeMem(a);
  int local = 0;
  host::FreeMem(&local);
  host::FreeMem(nullptr);
  EXPECT_EQ(host::Memory().badFrees, 2u);
}

// A request for 0 bytes is not a failure: it gives a non-null address of its own and counts as
// live until it is freed.
TEST(HostMemory, EmptyBlocksAreDistinctAndMustBeFreed) {
  void* a = host::AllocMem(0);
  void* b = host::AllocMem(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(host::Memory().liveBlocks, 2u);
  host::FreeMem(a);
  host::FreeMem(b);
}

// The product of count and size does not fit in size_t, so the call must return null and leave no
// live block.
TEST(HostMemory, ZeroedAllocationRefusesOverflowingCounts) {
  EXPECT_EQ(host::AllocMemZeroed(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(host::Memory().liveBlocks, 0u);
}

// Both allocation functions share one count, so the zeroed block is number 2 and `c` is the third.
// Only that one fails, and it still counts among the 4 allocations.
TEST(HostMemory, FailsTheNthAllocation) {
  host::FailAllocationAt(3);
  void* a = host::AllocMem(1);
  void* b = host::AllocMemZeroed(1, 1);
  void* c = host::AllocMem(1);
  void* d = host::AllocMem(1);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  for (void* block : {a, b, d}) host::FreeMem(block);
  EXPECT_EQ(host::Memory().allocations, 4u);
}

// Unlike the single failure above, this one lasts until it is reset with 0.
TEST(HostMemory, FailsEveryAllocationFromTheNth) {
  host::FailAllocationsFrom(2);
  void* a = host::AllocMem(1);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(host::AllocMem(1), nullptr);
  EXPECT_EQ(host::AllocMemZeroed(1, 1), nullptr);
  host::FailAllocationsFrom(0);
  void* b = host::AllocMem(1);
  EXPECT_NE(b, nullptr);
  host::FreeMem(a);
  host::FreeMem(b);
}

struct SubtractCase {
  TimeValue a, b, difference;
};

class HostTime : public ::testing::TestWithParam<SubtractCase> {};

// The result replaces the first argument, hence the local copy of `a`. For {5, 100} less {4,
// 999999} one second is borrowed: 1000100 - 999999 = 101 microseconds, and 5 - 1 - 4 = 0 seconds.
TEST_P(HostTime, SubtractBorrowsFromTheSeconds) {
  TimeValue a = GetParam().a;
  host::SubtractTime(&a, &GetParam().b);
  EXPECT_EQ(a.seconds, GetParam().difference.seconds);
  EXPECT_EQ(a.microseconds, GetParam().difference.microseconds);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostTime,
                         ::testing::Values(SubtractCase{{5, 500}, {2, 200}, {3, 300}},
                                           SubtractCase{{5, 100}, {4, 999999}, {0, 101}},
                                           SubtractCase{{1, 0}, {0, 990001}, {0, 9999}},
                                           SubtractCase{{7, 7}, {7, 7}, {0, 0}}));

// The clock advances in microseconds and carries into the seconds: 999990 + 20 = 1000010, which is
// one more second and 10 microseconds.
TEST(HostClock, ManualClockMovesOnlyWhenAdvanced) {
  host::UseManualClock(10, 999990);
  TimeValue now;
  host::GetCurrentTime(&now);
  EXPECT_EQ(now.seconds, 10u);
  EXPECT_EQ(now.microseconds, 999990u);
  host::AdvanceClock(20);
  host::GetCurrentTime(&now);
  EXPECT_EQ(now.seconds, 11u);
  EXPECT_EQ(now.microseconds, 10u);
}

// Each of the two registered messages gets its own code, while code 1041 has a text without being
// registered here.
TEST(HostErrors, RegisteredAndFixedTexts) {
  int32_t code = host::RegisterErrorMessage("Something broke!");
  EXPECT_EQ(host::ErrorText(code), "Something broke!");
  EXPECT_NE(host::RegisterErrorMessage("Another"), code);
  EXPECT_FALSE(host::ErrorText(1041).empty());
  host::SetErrorArgument("renderdriverx");
  EXPECT_EQ(host::ErrorArgument(), "renderdriverx");
}

// Only zero or nonzero is checked, so callers should not read an order into the sign. A null
// second text counts as different.
TEST(HostStrings, CompareStringsIsZeroOnlyForEqualTexts) {
  EXPECT_EQ(host::CompareStrings("enablevsync", "enablevsync"), 0);
  EXPECT_NE(host::CompareStrings("enablevsync", "enablevsyn"), 0);
  EXPECT_NE(host::CompareStrings("a", nullptr), 0);
}

// The open count is kept per library name and falls with each close. Unknown and null names give
// null, and closing null is accepted.
TEST(OsLibrary, OpensKnownLibrariesAndCountsThem) {
  void* dos = OpenLibrary("dos.library", 0);
  void* sdl = OpenLibrary("sdl2.library", 0);
  ASSERT_NE(dos, nullptr);
  ASSERT_NE(sdl, nullptr);
  EXPECT_EQ(OpenLibrary("graphics.library", 0), nullptr);
  EXPECT_EQ(OpenLibrary(nullptr, 0), nullptr);
  EXPECT_EQ(OsOpenCount("dos.library"), 1);
  CloseLibrary(dos);
  CloseLibrary(sdl);
  CloseLibrary(nullptr);
  EXPECT_EQ(OsOpenCount("dos.library"), 0);
  EXPECT_EQ(OsOpenCount("sdl2.library"), 0);
}

// A refusal holds for the name until it is lifted with 0, so a test that sets one has to lift it.
TEST(OsLibrary, RefusedLibraryDoesNotOpenUntilAllowedAgain) {
  OsRefuseLibrary("sdl2.library", 1);
  EXPECT_EQ(OpenLibrary("sdl2.library", 0), nullptr);
  OsRefuseLibrary("sdl2.library", 0);
  void* sdl = OpenLibrary("sdl2.library", 0);
  EXPECT_NE(sdl, nullptr);
  CloseLibrary(sdl);
}

// The new word is the old one with the masked bits taken from the first argument, so a zero mask
// just reads it. Setting 0xFFFF under mask 0x0003 adds only those two bits and keeps the break
// signal, which the later call clears by masking it with 0.
TEST(OsSignals, SetSignalChangesOnlyTheMaskedBitsAndReturnsTheOldWord) {
  EXPECT_EQ(SetSignal(0, 0), 0u);
  EXPECT_EQ(SetSignal(kSignalBreak, kSignalBreak), 0u);
  EXPECT_EQ(SetSignal(0xFFFF, 0x0003), kSignalBreak);
  EXPECT_EQ(SetSignal(0, 0), kSignalBreak | 0x3u);
  EXPECT_EQ(SetSignal(0, kSignalBreak), kSignalBreak | 0x3u);
  EXPECT_EQ(SetSignal(0, 0), 0x3u);
}

}  // namespace
