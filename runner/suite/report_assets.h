// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The HTML report's page, style sheet and script (runner/suite/report/), built into the program
// by CMake (runner/suite/report/embed.cmake). The page holds the markers @REPORT_STYLE@,
// @REPORT_RESULTS@ and @REPORT_SCRIPT@ where html_report.cpp puts the other two and the results.
#pragma once

namespace runner {

extern const char kReportPage[];
extern const char kReportStyle[];
extern const char kReportScript[];

}  // namespace runner
