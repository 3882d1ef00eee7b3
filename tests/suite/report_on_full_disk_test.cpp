// A report whose folder fills while its files are copied in: the page is written with the copy
// shown as missing, and the report fails, naming the copy, so that the test command does not say
// "report: ..." over a report without its pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "runner/suite/html_report.h"
#include "tests/support/folder.h"
#include "tests/support/full_disk.h"
#include "tests/suite/result_makers.h"

namespace {

TEST(ReportOnAFullDisk, FailsNamingTheCopyThatDidNotFit) {
  // Room for the page, not for the failed check's picture beside it.
  test::FullDisk disk(64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "needs a tmpfs: " << disk.How();
  test::Folder folder;
  {
    std::ofstream picture(folder.File("actual.png"), std::ios::binary);
    std::mt19937 noise(1);
    for (int i = 0; i < 128 * 1024; ++i) picture.put(static_cast<char>(noise()));
  }
  runner::SuiteResult suite;
  runner::CaseResult failed = test::MakeCase("level", runner::CaseStatus::kFailed, 1.0);
  runner::CheckResult check = test::MakeCheck("frame", "end", false, "differs");
  check.actual = folder.File("actual.png");
  failed.checks.push_back(check);
  suite.cases.push_back(failed);

  std::string error;
  const std::string site = disk.Path("site");
  EXPECT_FALSE(runner::WriteHtmlReport(suite, site, &error));
  EXPECT_EQ(error.rfind(site + "/", 0), 0u) << error;
  EXPECT_NE(error.find("/1/actual.png: No space left on device"), std::string::npos) << error;
  EXPECT_NE(error.find(site + "/index.html shows it as missing"), std::string::npos) << error;
  std::ifstream page(site + "/index.html");
  EXPECT_TRUE(page.good());
  EXPECT_EQ(disk.Listing().find("actual.png"), std::string::npos) << disk.Listing();
}

}  // namespace
