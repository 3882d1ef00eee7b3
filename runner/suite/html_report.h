// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// The suite's results as a static HTML report: one page that works opened from disk, with no
// server, no network, and no script or font from elsewhere.
#pragma once

#include <string>

#include "runner/suite/results.h"

namespace runner {

// Writes `dir`/index.html (the folder is made when missing) and copies the files the results
// name into `dir`/report-files/, which is emptied first, so that the folder can be kept or
// handed on as it is; files that already lie in `dir` (outside report-files/) are linked where
// they are. The page is runner/suite/report/'s, with its style sheet and script in it and the
// results as JSON in its "results" script element, from which its script draws it. It shows:
//   - the totals (passed, failed, skipped, time), and the failed cases first;
//   - for a failed frame check the expected, actual and difference pictures side by side, and
//     the expected and actual picture over each other with a slider that wipes between them;
//   - for a failed sound check its message and its waveform picture, and players for any sound
//     files it left; for a trace check the first divergent pass and the frames before and at it;
//   - a case's movie in a player, and its output in a block that opens and closes;
//   - the passed and skipped cases as compact lists.
// Keys: j and k go to the next and previous failed case, / filters the cases by name.
// A file that cannot be copied (gone, unreadable) is named in the page in its place. False with
// a message when the folder, the page or a copy in the folder cannot be written (a full disk):
// each is written whole or not at all, and the page is written with what could be copied.
bool WriteHtmlReport(const SuiteResult& suite, const std::string& dir, std::string* error);

}  // namespace runner
