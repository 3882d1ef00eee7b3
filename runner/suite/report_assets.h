// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The HTML report's style sheet and script, written into its page (html_report.h).
#pragma once

namespace runner {

extern const char kReportStyle[];
extern const char kReportScript[];

}  // namespace runner
