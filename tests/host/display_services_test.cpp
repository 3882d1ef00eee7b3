// The stand-in host's display-side services: event queue, refresh and scaling answers, text
// conversion and UTF-8 decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/events.h"

namespace {

// One row of the table below. The instantiation turns `name` into the test's suffix, so names must
// be unique and made of letters and digits. `bytes` leaves out the closing NUL, which the test
// adds, and `codes` holds one entry for each expected decoding step.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<uint32_t> codes;
};

class Utf8Decoding : public ::testing::TestWithParam<DecodeCase> {};

// The loop runs once per expected character rather than until a 0 comes back, so a decoder that
// stops early shows up as a wrong code instead of a shorter list.
TEST_P(Utf8Decoding, GivesEachCharacterAndStopsAtTheEnd) {
  const DecodeCase& c = GetParam();
  // The text sits in a block of exactly its size, so a read past its NUL is a read past the block.
  std::vector<char> text(c.bytes.begin(), c.bytes.end());
  text.push_back('\0');
  // push_back may leave spare capacity behind the NUL. The copy is allocated for its elements
  // alone, which is what gives the block its exact size.
  const std::vector<char> exact = text;

  // Counting and decoding must agree on malformed text too: the two bytes C0 80 count as 2
  // characters because they decode to two replacements.
  EXPECT_EQ(host::CountChars(exact.data()), static_cast<int32_t>(c.codes.size()));
  int32_t offset = 0;
  std::vector<uint32_t> decoded;
  for (size_t i = 0; i < c.codes.size(); ++i) {
    int32_t before = offset;
    decoded.push_back(host::DecodeNextChar(exact.data(), &offset));
    // A decoder that reported a bad byte without stepping over it would keep a caller's loop on
    // that byte for good.
    EXPECT_GT(offset, before) << "every character advances";
    // The offset may reach the index of the NUL but not pass it, even when the text ends in the
    // middle of a sequence.
    EXPECT_LE(offset, static_cast<int32_t>(c.bytes.size()));
  }
  EXPECT_EQ(decoded, c.codes);
  EXPECT_EQ(offset, static_cast<int32_t>(c.bytes.size()));
  // At the end: 0, and the offset stays.
  EXPECT_EQ(host::DecodeNextChar(exact.data(), &offset), 0u);
  EXPECT_EQ(offset, static_cast<int32_t>(c.bytes.size()));
}

// U+FFFD, the Unicode replacement character. One replacement covers a lead byte with the valid
// continuation bytes that follow it, so E2 82 before 'a' gives a single kBad. In E0 80 80 the
// first 80 may not follow E0, so the three bytes are replaced one by one.
constexpr uint32_t kBad = 0xFFFD;

// Literals such as "\x80" "a" are split because a hex escape takes in every hex digit after it,
// and 'a' is one. The Highest and AboveUnicode rows sit on either side of the limit: F4 8F BF BF
// is 0x10FFFF, while F4 90 would start beyond it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    ::testing::Values(DecodeCase{"Empty", "", {}}, DecodeCase{"Ascii", "Hi!", {'H', 'i', '!'}},
                      DecodeCase{"TwoBytes", "\xC3\xA9", {0xE9}},
                      DecodeCase{"ThreeBytes", "\xE2\x82\xAC", {0x20AC}},
                      DecodeCase{"FourBytes", "\xF0\x9F\x98\x80", {0x1F600}},
                      DecodeCase{"Highest", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
                      DecodeCase{"Mixed",
                                 "a\xC3\xA9\xE2\x82\xAC"
                                 "b",
                                 {'a', 0xE9, 0x20AC, 'b'}},
                      DecodeCase{"LoneContinuation",
                                 "\x80"
                                 "a",
                                 {kBad, 'a'}},
                      DecodeCase{"OverlongTwoBytes", "\xC0\x80", {kBad, kBad}},
                      DecodeCase{"OverlongThreeBytes", "\xE0\x80\x80", {kBad, kBad, kBad}},
                      DecodeCase{"OverlongFourBytes", "\xF0\x80\x80\x80", {kBad, kBad, kBad, kBad}},
                      DecodeCase{"Surrogate", "\xED\xA0\x80", {kBad, kBad, kBad}},
                      DecodeCase{"AboveUnicode", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
                      DecodeCase{"InvalidLeadBytes",
                                 "\xF5\xFF"
                                 "a",
                                 {kBad, kBad, 'a'}},
                      DecodeCase{"CutByAscii",
                                 "\xE2\x82"
                                 "a",
                                 {kBad, 'a'}},
                      DecodeCase{"CutAtTheEnd", "a\xE2\x82", {'a', kBad}},
                      DecodeCase{"FourCutAtTheEnd", "\xF0\x9F\x98", {kBad}},
                      DecodeCase{"LeadAtTheEnd", "\xC3", {kBad}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// The refusals return 0, the same value as the end of the text, and a negative offset is left as
// it was. A caller can't tell the two apart by the return value.
TEST(HostText, DecodingRefusesMissingTextAndOffsets) {
  int32_t offset = 0;
  EXPECT_EQ(host::CountChars(nullptr), 0);
  EXPECT_EQ(host::DecodeNextChar(nullptr, &offset), 0u);
  EXPECT_EQ(host::DecodeNextChar("a", nullptr), 0u);
  offset = -1;
  EXPECT_EQ(host::DecodeNextChar("a", &offset), 0u);
  EXPECT_EQ(offset, -1);
}

// Latin-1 codes from 0x80 up become two bytes: E9 gives C3 A9 and FF gives C3 BF. The counts are
// compared as absolute numbers, so the text counters must stand at zero when the test starts.
TEST(HostText, ConvertsLatin1ToUtf8AndCountsTheCopies) {
  char* copy = host::ConvertString("Caf\xE9 \xFF!", 0, 1, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "Caf\xC3\xA9 \xC3\xBF!");
  EXPECT_EQ(host::Texts().conversions, 1u);
  EXPECT_EQ(host::Texts().liveStrings, 1u);
  host::FreeString(copy);
  EXPECT_EQ(host::Texts().liveStrings, 0u);

  // An empty text still yields a string of its own that has to be freed, and it counts as a
  // conversion.
  char* empty = host::ConvertString("", 0, 1, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  host::FreeString(empty);

  // Only Latin-1 to UTF-8 is offered; refusals hand out nothing.
  EXPECT_EQ(host::ConvertString("abc", 1, 0, 0), nullptr);
  EXPECT_EQ(host::ConvertString(nullptr, 0, 1, 0), nullptr);
  // The switch stays on until it is turned off again, so it is reset right after the one call that
  // should fail.
  host::FailConversions(true);
  EXPECT_EQ(host::ConvertString("abc", 0, 1, 0), nullptr);
  host::FailConversions(false);
  // The two successes are the "Caf" text and the empty one. The three refused calls add nothing,
  // and freeing does not lower this count.
  EXPECT_EQ(host::Texts().conversions, 2u);
  EXPECT_EQ(host::Texts().liveStrings, 0u);

  // Freeing what was never handed out is reported, not done.
  char local[] = "x";
  host::FreeString(local);
  host::FreeString(nullptr);
  // Only the local array counts as a bad free; freeing null is accepted silently.
  EXPECT_EQ(host::Texts().badFrees, 1u);
}

TEST(HostEvents, QueuesCopiesOfThePostedRecordsInOrder) {
  // Only the addresses matter here: the two ints serve as distinct display identities.
  int displayA = 0, displayB = 0;
  HostEventRecord record = {&displayA, {1, 2, 3, 4, 5}};
  EXPECT_EQ(host::PostEvent(&displayB, 4, &record, 0), 0);
  // Changing the record between the posts shows that the queue keeps a copy: the first event must
  // still hold 1, the second 99.
  record.words[0] = 99;
  EXPECT_EQ(host::PostEvent(&displayA, 10, &record, 0), 0);

  ASSERT_EQ(host::PostedEvents().size(), 2u);
  // Taking hands over the events and empties the queue, whereas PostedEvents only looks at it.
  std::vector<host::PostedEvent> events = host::TakePostedEvents();
  EXPECT_TRUE(host::PostedEvents().empty());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].hostDisplay, &displayB);
  EXPECT_EQ(events[0].type, 4);
  EXPECT_EQ(events[0].record.display, &displayA);
  EXPECT_EQ(events[0].record.words[0], 1);
  EXPECT_EQ(events[0].record.words[4], 5);
  EXPECT_EQ(events[1].type, 10);
  EXPECT_EQ(events[1].record.words[0], 99);
  // The count is of calls, so taking the events does not reset it.
  EXPECT_EQ(host::PostCalls(), 2u);
}

// With 2 and 1234 the first post succeeds and later ones return 1234 without being queued. Passing
// 0 lifts the refusal, which leaves 2 events queued out of 4 counted calls.
TEST(HostEvents, RefusesFromTheNthPostOn) {
  HostEventRecord record = {};
  host::RefusePostsFrom(2, 1234);
  EXPECT_EQ(host::PostEvent(nullptr, 3, &record, 0), 0);
  EXPECT_EQ(host::PostEvent(nullptr, 3, &record, 0), 1234);
  EXPECT_EQ(host::PostEvent(nullptr, 3, &record, 0), 1234);
  EXPECT_EQ(host::PostedEvents().size(), 1u);
  host::RefusePostsFrom(0, 0);
  EXPECT_EQ(host::PostEvent(nullptr, 3, &record, 0), 0);
  EXPECT_EQ(host::PostedEvents().size(), 2u);
  EXPECT_EQ(host::PostCalls(), 4u);
}

TEST(HostEvents, RecordsRefreshCalls) {
  int display = 0;
  EXPECT_EQ(host::RefreshDisplay(&display, 0, 0), 0);
  ASSERT_EQ(host::RefreshCalls().size(), 1u);
  EXPECT_EQ(host::RefreshCalls()[0].display, &display);
}

TEST(HostScaling, AnswersPerDisplayWithADefaultForTheRest) {
  int displayA = 0, displayB = 0;
  uint32_t width = 7, height = 7, smooth = 7, flags = 7;
  // Each item pairs a tag with the address of the word that receives the answer, and the zero item
  // ends the list.
  const TagItem tags[] = {{6, reinterpret_cast<uintptr_t>(&width)},
                          {7, reinterpret_cast<uintptr_t>(&height)},
                          {8, reinterpret_cast<uintptr_t>(&smooth)},
                          {5, reinterpret_cast<uintptr_t>(&flags)},
                          {0, 0}};
  // No answer: the words stay.
  host::GetDisplayScaling(&displayA, tags);
  // Four untouched words of 7 add up to 28.
  EXPECT_EQ(width + height + smooth + flags, 28u);

  host::SetDisplayScaling(&displayA, {640, 480, 1, 0x20});
  // A null display sets the default, which answers for displays without an entry of their own.
  host::SetDisplayScaling(nullptr, {1, 2, 0, 0});
  host::GetDisplayScaling(&displayA, tags);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  EXPECT_EQ(smooth, 1u);
  EXPECT_EQ(flags, 0x20u);
  host::GetDisplayScaling(&displayB, tags);
  EXPECT_EQ(width, 1u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(flags, 0u);
  host::ClearDisplayScaling(&displayA);
  host::GetDisplayScaling(&displayA, tags);
  EXPECT_EQ(width, 1u);
  // The first query counts although it had no answer; setting and clearing do not count.
  EXPECT_EQ(host::ScalingCalls(), 4u);
}

}  // namespace
