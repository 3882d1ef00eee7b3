// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/junit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "runner/suite/markup.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

// Builds a JUnit XML report in memory and hands it to WriteFileWhole in one piece. WriteJUnit puts
// the same name and totals on the testsuites and testsuite elements, then has WriteCase append one
// testcase for each result. Values are joined as raw text and escaped once, when Attribute or
// EscapeText puts them into the XML, so escaping them earlier would double it. Times that are
// negative or not finite are written as 0.000.
std::string Seconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// "2025-01-31T14:05:09", with a zone ("Z", "+01:00") or without: what xs:dateTime accepts of it.
bool IsDateTime(const std::string& text) {
  // A 'd' stands for one digit, and the other characters must match as they are.
  const char pattern[] = "dddd-dd-ddTdd:dd:dd";
  size_t length = sizeof pattern - 1;
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  // What follows the 19 characters must be empty, "Z" or an offset of six characters; a fraction
  // such as ".5" is refused.
  std::string zone = text.substr(length);
  if (zone.empty() || zone == "Z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') &&
         std::isdigit(static_cast<unsigned char>(zone[1])) &&
         std::isdigit(static_cast<unsigned char>(zone[2])) && zone[3] == ':' &&
         std::isdigit(static_cast<unsigned char>(zone[4])) &&
         std::isdigit(static_cast<unsigned char>(zone[5]));
}

std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + EscapeAttribute(value) + "\"";
}

void WriteCase(const SuiteResult& suite, const CaseResult& result, std::string* xml) {
  // The name is split at its last slash: "a/b/c" gives classname "a.b" and name "c". Without a
  // slash the suite's name is the classname.
  std::string folder, name = result.name;
  size_t slash = result.name.rfind('/');
  if (slash != std::string::npos) {
    folder = result.name.substr(0, slash);
    name = result.name.substr(slash + 1);
    for (char& c : folder)
      if (c == '/') c = '.';
  }
  *xml += "    <testcase" + Attribute("classname", folder.empty() ? SuiteName(suite) : folder) +
          Attribute("name", name) + Attribute("file", result.file) +
          Attribute("time", Seconds(result.seconds)) + ">\n";

  std::vector<std::string> written = WrittenGoldens(result);
  std::string wroteLine;
  for (const std::string& golden : written) wroteLine += (wroteLine.empty() ? "" : ", ") + golden;
  if (result.status == CaseStatus::kSkipped) {
    *xml += "      <skipped" + Attribute("message", result.skipReason) + "/>\n";
  } else if (result.status == CaseStatus::kWrote) {
    // A golden written in this run compared nothing: the case is not counted a pass.
    *xml += "      <skipped" +
            Attribute("message",
                      "goldens written in this run, nothing compared with them: " + wroteLine) +
            "/>\n";
  } else if (result.status == CaseStatus::kFailed) {
    // The message joins the failed checks with "; " on one line, while the element's text gives
    // each its own line, followed by its files.
    std::string message, type, text;
    std::vector<std::string> kinds;
    for (const CheckResult& check : result.checks) {
      if (check.passed) continue;
      if (!message.empty()) message += "; ";
      message += CheckTitle(check) + ": " + check.message;
      // Each kind is listed once, in order of first failure: kinds x, y, x give "x,y".
      if (std::find(kinds.begin(), kinds.end(), check.kind) == kinds.end()) {
        kinds.push_back(check.kind);
        type += (type.empty() ? "" : ",") + check.kind;
      }
      text += CheckTitle(check) + ": " + check.message + "\n";
      for (const Artefact& file : FilesOf(check))
        text += "  " + file.label + ": " + file.path + "\n";
    }
    // The element's text stays empty here, and its type becomes "case".
    if (message.empty()) message = "failed";  // a case failed with no failed check to name
    const char* element = IsError(result) ? "error" : "failure";
    *xml += std::string("      <") + element + Attribute("message", message) +
            Attribute("type", type.empty() ? "case" : type) + ">" + EscapeText(text) + "</" +
            element + ">\n";
  }

  std::string out;
  // Written for any status, since a passed or failed case names its written goldens nowhere else.
  if (!written.empty()) out = "goldens written in this run: " + wroteLine + "\n";
  out += result.output;
  // Ends the output's last line, so that the first attachment marker starts on a line of its own.
  if (!out.empty() && out.back() != '\n') out += '\n';
  // Files of passed checks are attached too, unlike in the failure text above.
  for (const CheckResult& check : result.checks)
    for (const Artefact& file : FilesOf(check)) out += "[[ATTACHMENT|" + file.path + "]]\n";
  if (!result.movie.empty()) out += "[[ATTACHMENT|" + result.movie + "]]\n";
  if (!out.empty()) *xml += "      <system-out>" + EscapeText(out) + "</system-out>\n";
  *xml += "    </testcase>\n";
}

}  // namespace

bool WriteJUnit(const SuiteResult& suite, const std::string& path, std::string* error) {
  SuiteCounts counts = CountCases(suite);
  // Cases that wrote goldens count as skipped, to agree with the skipped element WriteCase gives
  // them: 2 skipped and 1 wrote make 3.
  std::string totals = Attribute("tests", std::to_string(counts.Total())) +
                       Attribute("failures", std::to_string(counts.failures)) +
                       Attribute("errors", std::to_string(counts.errors)) +
                       Attribute("skipped", std::to_string(counts.skipped + counts.wrote)) +
                       Attribute("time", Seconds(suite.seconds));
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites" + Attribute("name", SuiteName(suite)) + totals + ">\n";
  xml += "  <testsuite" + Attribute("name", SuiteName(suite)) + totals;
  // A start time of another form is left out, and the report is still written.
  if (IsDateTime(suite.started)) xml += Attribute("timestamp", suite.started);
  xml += ">\n";
  for (const CaseResult& result : suite.cases) WriteCase(suite, result, &xml);
  xml += "  </testsuite>\n</testsuites>\n";
  return WriteFileWhole(path, xml, error);
}

}  // namespace runner
