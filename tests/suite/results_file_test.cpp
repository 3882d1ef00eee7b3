// The results file a case's process leaves for the test command: every field comes back as it
// was written, whatever its text holds, and a file that is damaged or cut short is refused with
// a message naming it, never read in part.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "runner/session/check_result.h"
#include "tests/support/folder.h"

namespace {

using runner::CheckResult;

// Reads in binary, so that the bytes come back untranslated and a cut or edit of them differs from
// the written file only where the test changed it. A file that cannot be opened gives an empty
// string, not a failure.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every field of a check set, each text holding `text`.
CheckResult FullCheck(const std::string& text, bool passed) {
  CheckResult check;
  check.kind = "frame" + text;
  check.name = "title" + text;
  check.passed = passed;
  check.message = text;
  check.expected = "goldens/" + text + ".png";
  check.actual = "actual" + text;
  check.diff = "diff" + text;
  check.waveform = "wave" + text;
  // Needs more digits than a stream prints by default: at six, 0.100000000001 would come back as
  // 0.1 and the exact comparison in ExpectSame would fail.
  check.firstDifferenceSeconds = 0.1 + 1e-12;
  // 9007199254740993, the first whole number a double cannot hold: a writer or reader that passed
  // it through a double would give back 9007199254740992. The damaged rows below search for these
  // digits, so the two must change together.
  check.firstDivergentPass = (int64_t{1} << 53) + 1;
  check.frameBefore = "before" + text;
  check.frameAt = "at" + text;
  // The second entry is empty in both parts, so a reader or writer that dropped blank entries
  // would change the list's length.
  check.more = {{"label" + text, "path" + text}, {"", ""}};
  check.written = "new" + text;
  check.golden = "golden" + text;
  return check;
}

// Compares field by field, so that a failure names the field that changed. A field added to
// CheckResult must be added here and in FullCheck, or its loss goes unseen.
void ExpectSame(const CheckResult& a, const CheckResult& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.passed, b.passed);
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.expected, b.expected);
  EXPECT_EQ(a.actual, b.actual);
  EXPECT_EQ(a.diff, b.diff);
  EXPECT_EQ(a.waveform, b.waveform);
  // Exact equality on purpose: the number must survive being written as text, not just come close.
  EXPECT_EQ(a.firstDifferenceSeconds, b.firstDifferenceSeconds);
  EXPECT_EQ(a.firstDivergentPass, b.firstDivergentPass);
  EXPECT_EQ(a.frameBefore, b.frameBefore);
  EXPECT_EQ(a.frameAt, b.frameAt);
  // Fatal, since the loop indexes b.more by a's size. It returns from this helper only; the caller
  // goes on to its next check.
  ASSERT_EQ(a.more.size(), b.more.size());
  for (size_t i = 0; i < a.more.size(); ++i) {
    EXPECT_EQ(a.more[i].label, b.more[i].label);
    EXPECT_EQ(a.more[i].path, b.more[i].path);
  }
  EXPECT_EQ(a.written, b.written);
  EXPECT_EQ(a.golden, b.golden);
}

TEST(ResultsFile, EveryFieldComesBackAsWritten) {
  // The text with the nul is given its length, 14, because a string built from the bare literal
  // would end at the nul after 6 characters.
  const std::string texts[] = {
      "",
      "two\nlines\r\nand a tab\there",
      "\"quoted\" and \\back\\slashed",
      "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xae",
      "</script><script>alert(1)</script><!-- -->",
      std::string("a nul \0 inside", 14),
      "check passed 1\nfile x\ty",  // what the old line format would have read as fields
  };
  test::Folder folder;
  std::vector<CheckResult> written;
  // The size is taken before the push, so passed alternates, true for the first text and false for
  // the second, and both values make the round trip.
  for (const std::string& text : texts) written.push_back(FullCheck(text, written.size() % 2 == 0));
  CheckResult plain;  // the defaults: no difference, no pass, no files
  plain.kind = "run";
  written.push_back(plain);

  std::string path = folder.File("checks.json"), error;
  ASSERT_TRUE(runner::WriteCheckResults(path, written, &error)) << error;
  // Starts with an entry in it, so that a reader that appended would give 9 checks instead of the
  // 8 written: seven texts and the plain one.
  std::vector<CheckResult> read = {plain};
  ASSERT_TRUE(runner::ReadCheckResults(path, &read, &error)) << error;
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSame(read[i], written[i]);
  }

  // None at all is a file too.
  ASSERT_TRUE(runner::WriteCheckResults(path, {}, &error)) << error;
  // `read` still holds the 8 checks of the first round, so an empty result shows that the reader
  // cleared it.
  ASSERT_TRUE(runner::ReadCheckResults(path, &read, &error)) << error;
  EXPECT_TRUE(read.empty());
}

// The exception to fields coming back unchanged: the write still succeeds, and the lone byte ff
// returns as U+FFFD, the three bytes ef bf bd, with the text around it kept.
TEST(ResultsFile, BytesThatAreNotUtf8AreWrittenAsReplacements) {
  test::Folder folder;
  CheckResult check = FullCheck("", true);
  check.message = "bad \xff byte";
  std::string path = folder.File("checks.json"), error;
  ASSERT_TRUE(runner::WriteCheckResults(path, {check}, &error)) << error;
  std::vector<CheckResult> read;
  ASSERT_TRUE(runner::ReadCheckResults(path, &read, &error)) << error;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].message, "bad \xef\xbf\xbd byte");
}

struct Damage {
  const char* name;
  std::string text;  // the file's content
  const char* says;  // in the message, after the path
};

TEST(ResultsFile, ADamagedFileIsRefusedNamingWhy) {
  test::Folder folder;
  std::string good = folder.File("good.json"), error;
  // With "x" as the text, only the message is exactly "x"; the other texts have something around
  // it, such as "framex". That lets a row aim at the message by searching for the quoted value.
  ASSERT_TRUE(runner::WriteCheckResults(good, {FullCheck("x", false)}, &error)) << error;
  const std::string whole = ReadAll(good);
  // Puts a hand-written entry into a correct header, so that the refusal comes from the entry and
  // not from the format or version.
  auto withCheck = [&](const std::string& check) {
    return "{\"format\": \"tarnwick checks\", \"version\": 1, \"checks\": [" + check + "]}";
  };
  // Edits the first match in a copy of the good file. The fragment must be spelled as the writer
  // spells it, spaces included; if that changes, the expectation prints the fragment that was not
  // found.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = whole;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Checks and their files are counted from 1 in the messages. The cut at the last brace loses
  // only the outermost close, so every check is complete and the file must still be refused. The
  // pass too large is 2^64 - 1, beyond a signed 64-bit number. The time row moves the real number
  // to a key "x", which keeps the file valid JSON with just the type wrong. The deep nesting must
  // end in a message, not in an exhausted stack.
  const Damage rows[] = {
      {"empty", "", "not a results file (empty)"},
      {"cut short", whole.substr(0, whole.size() / 2), "not a results file (not JSON, or cut"},
      {"cut at its last brace", whole.substr(0, whole.rfind('}')), "not JSON, or cut short"},
      {"the old line format", "tarnwick checks 1\ncheck frame\npassed 0\n", "not JSON"},
      {"not UTF-8", replaced("\"x\"", "\"\xff\""), "not JSON"},
      {"a list", "[]", "not a results file"},
      {"another format", replaced("tarnwick checks", "tarnwick trace"), "not a results file"},
      {"another version", replaced("\"version\": 1", "\"version\": 2"), "another version"},
      {"no checks", "{\"format\": \"tarnwick checks\", \"version\": 1}", "without its list"},
      {"a check that is a text", withCheck("\"frame\""), "check 1: not an object"},
      {"a field missing", replaced("\"golden\"", "\"gold\""), "check 1: no 'golden'"},
      {"passed as a word", replaced("\"passed\": false", "\"passed\": \"no\""),
       "check 1: 'passed' is not true or false"},
      {"a pass in halves",
       replaced("\"first_divergent_pass\": 9007199254740993", "\"first_divergent_pass\": 1.5"),
       "'first_divergent_pass' is not a whole number"},
      {"a pass too large",
       replaced("\"first_divergent_pass\": 9007199254740993",
                "\"first_divergent_pass\": 18446744073709551615"),
       "'first_divergent_pass' is too large"},
      {"a time that is a text",
       replaced("\"first_difference_seconds\": ", "\"first_difference_seconds\": \"0.1\", \"x\": "),
       "'first_difference_seconds' is not a number"},
      {"a message that is a number", replaced("\"message\": \"x\"", "\"message\": 7"),
       "check 1: 'message' is not a string"},
      {"a file without its path", replaced("\"path\": \"pathx\"", "\"where\": \"pathx\""),
       "check 1: no 'path'"},
      {"a file that is a text", replaced("\"more\": [", "\"more\": [\"loose\", "),
       "'more' file 1 is not an object"},
      {"nested past reason", std::string(100000, '[') + std::string(100000, ']'),
       "not a results file"},
  };
  for (const Damage& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = folder.File("checks.json");
    {
      // The inner block closes the stream, which flushes it, before the reader opens the same
      // path; truncating removes the row before.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << row.text;
    }
    // Filled beforehand, so that the check for emptiness below proves a refusal clears the
    // caller's list.
    std::vector<CheckResult> checks = {FullCheck("stale", true)};
    EXPECT_FALSE(runner::ReadCheckResults(path, &checks, &error));
    // rfind from position 0 matches only at the start, so the message must begin with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(row.says), std::string::npos) << error;
    EXPECT_TRUE(checks.empty()) << "a damaged file is read in no part";
  }

  std::vector<CheckResult> checks;
  // A file that is not there has its own message, unlike an empty one, which is "not a results
  // file (empty)".
  EXPECT_FALSE(runner::ReadCheckResults(folder.File("none.json"), &checks, &error));
  EXPECT_EQ(error, folder.File("none.json") + ": cannot be read");
}

}  // namespace
