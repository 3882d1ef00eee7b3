// The JUnit XML report, read back as CI systems read it: parsed with libxml2 and validated
// against a schema of the format (tests/data/junit.xsd), then its values looked up.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "runner/suite/junit.h"
#include "tests/suite/junit_file.h"
#include "tests/suite/result_makers.h"
#include "tests/support/folder.h"

namespace {

using test::JUnitFile;

using namespace std::string_literals;
using runner::CaseResult;
using runner::CaseStatus;
using runner::CheckResult;
using runner::SuiteResult;

// Four cases, one each way, with names, messages and output that need escaping or cleaning.
SuiteResult AwkwardSuite() {
  SuiteResult suite;
  suite.name = "cases \"all\" <&>";
  suite.seconds = 3.5;
  suite.started = "2025-01-31T14:05:09";

  CaseResult intro = test::MakeCase("intro", CaseStatus::kPassed, 0.25);
  intro.checks.push_back(test::MakeCheck("frame", "title", true, ""));
  intro.output = "hello\n";
  suite.cases.push_back(intro);

  CaseResult two = test::MakeCase("levels/two \"quoted\" <b> & co", CaseStatus::kFailed, 1.5);
  CheckResult frame =
      test::MakeCheck("frame", "title", false,
                      "differs in 12 pixels\tlargest <255> & \x1b[31mred\x1b[0m "
                      "\xc3\xa9 \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac \xff\x01 end");
  frame.expected = "goldens/title.png";
  frame.actual = "out/two/title.png";
  frame.diff = "out/two/title-diff.png";
  two.checks.push_back(frame);
  two.checks.push_back(test::MakeCheck("sound", "", true, ""));
  two.output = "line one\nnul \0 here\n\x1b[1mbold\x1b[0m"s;
  two.movie = "out/two/run.webm";
  suite.cases.push_back(two);

  CaseResult three = test::MakeCase("levels/deep/three", CaseStatus::kSkipped, 0);
  three.skipReason = "needs a <display> & a sound device";
  suite.cases.push_back(three);

  CaseResult crash = test::MakeCase("crash", CaseStatus::kFailed, 0.5);
  crash.checks.push_back(test::MakeCheck("run", "", false, "the run ended on signal 11"));
  crash.checks.push_back(test::MakeCheck("output", "", false, "no output to compare"));
  suite.cases.push_back(crash);
  return suite;
}

TEST(JUnitReport, ValidatesAndKeepsEveryValueThroughEscaping) {
  test::Folder folder;
  std::string path = folder.File("junit.xml");
  std::string error;
  ASSERT_TRUE(runner::WriteJUnit(AwkwardSuite(), path, &error)) << error;
  JUnitFile file(path);
  ASSERT_NE(file.doc, nullptr) << file.problems;
  ASSERT_TRUE(file.valid) << file.problems;

  // The totals, on both levels.
  for (std::string level : {"/testsuites", "/testsuites/testsuite"}) {
    EXPECT_EQ(file.Get(level + "/@tests"), "4") << level;
    EXPECT_EQ(file.Get(level + "/@failures"), "1") << level;
    EXPECT_EQ(file.Get(level + "/@errors"), "1") << level;
    EXPECT_EQ(file.Get(level + "/@skipped"), "1") << level;
    EXPECT_EQ(file.Get(level + "/@time"), "3.500") << level;
  }
  EXPECT_EQ(file.Get("count(//testsuite)"), "1");
  EXPECT_EQ(file.Get("count(//testcase)"), "4");
  EXPECT_EQ(file.Get("//testsuite/@name"), "cases \"all\" <&>");
  EXPECT_EQ(file.Get("//testsuite/@timestamp"), "2025-01-31T14:05:09");

  // Names and classes from the case's folder; a case at the top is in the suite's class.
  EXPECT_EQ(file.Get("//testcase[1]/@name"), "intro");
  EXPECT_EQ(file.Get("//testcase[1]/@classname"), "cases \"all\" <&>");
  EXPECT_EQ(file.Get("//testcase[1]/@time"), "0.250");
  EXPECT_EQ(file.Get("//testcase[1]/@file"), "cases/intro.case.lua");
  EXPECT_EQ(file.Get("count(//testcase[1]/*[self::failure or self::error or self::skipped])"), "0");
  EXPECT_EQ(file.Get("//testcase[2]/@name"), "two \"quoted\" <b> & co");
  EXPECT_EQ(file.Get("//testcase[2]/@classname"), "levels");
  EXPECT_EQ(file.Get("//testcase[3]/@classname"), "levels.deep");
  EXPECT_EQ(file.Get("//testcase[3]/@name"), "three");

  // The failure: its message as it was, tab and all; controls shown as their pictures
  // (ESC U+241B, SOH U+2401), the stray byte as U+FFFD, the rest of the text untouched.
  std::string message = file.Get("//testcase[2]/failure/@message");
  EXPECT_EQ(message,
            "frame title: differs in 12 pixels\tlargest <255> & \xe2\x90\x9b[31mred\xe2\x90\x9b[0m "
            "\xc3\xa9 \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac \xef\xbf\xbd\xe2\x90\x81 end");
  EXPECT_EQ(file.Get("//testcase[2]/failure/@type"), "frame");
  std::string details = file.Get("//testcase[2]/failure");
  EXPECT_NE(details.find("  expected: goldens/title.png\n"), std::string::npos) << details;
  EXPECT_NE(details.find("  actual: out/two/title.png\n"), std::string::npos) << details;
  EXPECT_NE(details.find("  diff: out/two/title-diff.png\n"), std::string::npos) << details;
  EXPECT_EQ(details.find("sound"), std::string::npos) << "a passed check is not a failure";

  // The output, with the NUL as its picture, then the files as attachment lines.
  std::string out = file.Get("//testcase[2]/system-out");
  EXPECT_EQ(out.rfind("line one\nnul \xe2\x90\x80 here\n\xe2\x90\x9b[1mbold\xe2\x90\x9b[0m\n", 0),
            0u)
      << out;
  for (std::string line :
       {"[[ATTACHMENT|goldens/title.png]]\n", "[[ATTACHMENT|out/two/title.png]]\n",
        "[[ATTACHMENT|out/two/title-diff.png]]\n", "[[ATTACHMENT|out/two/run.webm]]\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;

  EXPECT_EQ(file.Get("//testcase[3]/skipped/@message"), "needs a <display> & a sound device");
  EXPECT_EQ(file.Get("count(//testcase[3]/failure)"), "0");

  // A failed run is an error, and the other failed check is named in it too.
  EXPECT_EQ(file.Get("count(//testcase[4]/failure)"), "0");
  EXPECT_EQ(file.Get("//testcase[4]/error/@message"),
            "run: the run ended on signal 11; output: no output to compare");
  EXPECT_EQ(file.Get("//testcase[4]/error/@type"), "run,output");
}

TEST(JUnitReport, LineBreaksInAttributesSurviveParsing) {
  test::Folder folder;
  SuiteResult suite;
  CaseResult result = test::MakeCase("multi", CaseStatus::kFailed, 0);
  result.checks.push_back(test::MakeCheck("output", "", false, "first line\nsecond line\r\nthird"));
  suite.cases.push_back(result);
  std::string error;
  ASSERT_TRUE(runner::WriteJUnit(suite, folder.File("junit.xml"), &error)) << error;
  JUnitFile file(folder.File("junit.xml"));
  ASSERT_TRUE(file.valid) << file.problems;
  EXPECT_EQ(file.Get("//failure/@message"), "output: first line\nsecond line\r\nthird");
  EXPECT_EQ(file.Get("//testsuite/@name"), "tarnwick-host test");
}

// A case that wrote goldens is skipped for the readers, not passed, and the totals still add up:
// every case is counted once, the skipped ones with it.
TEST(JUnitReport, ACaseThatWroteGoldensIsSkippedNamingThem) {
  test::Folder folder;
  SuiteResult suite;
  CaseResult plain = test::MakeCase("plain", CaseStatus::kPassed, 0.1);
  plain.checks.push_back(test::MakeCheck("frame", "start", true));
  suite.cases.push_back(plain);
  CaseResult wrote = test::MakeCase("wrote", CaseStatus::kWrote, 0.2);
  wrote.checks.push_back(test::MakeCheck("frame", "start", true));
  CheckResult written = test::MakeCheck("sound", "tune", true, "new golden g/tune.wav written");
  written.written = "new";
  written.golden = "g/tune.wav";
  wrote.checks.push_back(written);
  wrote.output = "ran\n";
  suite.cases.push_back(wrote);
  suite.cases.push_back(test::MakeCase("later", CaseStatus::kSkipped, 0));
  std::string error;
  ASSERT_TRUE(runner::WriteJUnit(suite, folder.File("junit.xml"), &error)) << error;
  JUnitFile file(folder.File("junit.xml"));
  ASSERT_TRUE(file.valid) << file.problems;
  EXPECT_EQ(file.Get("string(//testsuite/@tests)"), "3");
  EXPECT_EQ(file.Get("string(//testsuite/@skipped)"), "2");
  EXPECT_EQ(file.Get("string(//testsuite/@failures)"), "0");
  EXPECT_EQ(file.Get("count(//testcase[@name='plain']/skipped)"), "0");
  EXPECT_EQ(file.Get("string(//testcase[@name='wrote']/skipped/@message)"),
            "goldens written in this run, nothing compared with them: g/tune.wav (new)");
  EXPECT_EQ(file.Get("string(//testcase[@name='wrote']/system-out)"),
            "goldens written in this run: g/tune.wav (new)\nran\n");
}

// The timestamp is written only when it is one XML Schema's dateTime accepts.
TEST(JUnitReport, TimestampOnlyWhenItIsADateTime) {
  struct Case {
    const char* started;
    const char* written;
  };
  const Case cases[] = {
      {"2025-01-31T14:05:09", "2025-01-31T14:05:09"},
      {"2025-01-31T14:05:09Z", "2025-01-31T14:05:09Z"},
      {"2025-01-31T14:05:09+01:00", "2025-01-31T14:05:09+01:00"},
      {"2025-01-31 14:05:09", ""},
      {"yesterday", ""},
      {"", ""},
      {"2025-01-31T14:05:09+0100", ""},
  };
  test::Folder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started);
    SuiteResult suite;
    suite.started = c.started;
    std::string error;
    ASSERT_TRUE(runner::WriteJUnit(suite, folder.File("junit.xml"), &error)) << error;
    JUnitFile file(folder.File("junit.xml"));
    EXPECT_TRUE(file.valid) << file.problems;
    EXPECT_EQ(file.Get("//testsuite/@timestamp"), c.written);
    EXPECT_EQ(file.Get("//testsuite/@tests"), "0");
  }
}

// The schema has teeth: what CI systems would not read is refused.
TEST(JUnitReport, SchemaRefusesWhatReadersWouldNotTake) {
  const char* broken[] = {
      // A test case without its class.
      "<testsuites><testsuite name=\"s\" tests=\"1\" failures=\"0\" errors=\"0\" time=\"0\">"
      "<testcase name=\"a\" time=\"0\"/></testsuite></testsuites>",
      // A negative time.
      "<testsuites><testsuite name=\"s\" tests=\"1\" failures=\"0\" errors=\"0\" time=\"-1\">"
      "<testcase name=\"a\" classname=\"c\" time=\"0\"/></testsuite></testsuites>",
      // Skipped and failed at once.
      "<testsuites><testsuite name=\"s\" tests=\"1\" failures=\"1\" errors=\"0\" time=\"0\">"
      "<testcase name=\"a\" classname=\"c\" time=\"0\"><skipped/><failure/></testcase>"
      "</testsuite></testsuites>",
  };
  test::Folder folder;
  for (const char* text : broken) {
    folder.Write("broken.xml", text);
    JUnitFile file(folder.File("broken.xml"));
    ASSERT_NE(file.doc, nullptr) << text;
    EXPECT_FALSE(file.valid) << text;
  }
}

TEST(JUnitReport, UnwritablePathIsReported) {
  test::Folder folder;
  std::string path = folder.File("no/such/folder/junit.xml");
  std::string error;
  EXPECT_FALSE(runner::WriteJUnit(AwkwardSuite(), path, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
