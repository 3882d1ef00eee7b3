// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
#include "runner/suite/html_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "runner/suite/markup.h"
#include "runner/suite/report_assets.h"
#include "runner/sys/files.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

constexpr char kFilesFolder[] = "report-files";
// Text files up to this size are shown in the page; larger ones are linked.
constexpr uintmax_t kInlineTextLimit = 64 * 1024;

// A relative path as a URL: every byte but unreserved characters and slashes percent-encoded.
std::string UrlOf(const std::string& relative) {
  std::string url;
  for (unsigned char c : relative) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

std::string Ending(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ending = name.substr(dot + 1);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending;
}

bool EndsIn(const std::string& path, std::initializer_list<const char*> endings) {
  std::string ending = Ending(path);
  return std::any_of(endings.begin(), endings.end(), [&](const char* e) { return ending == e; });
}

bool IsPicture(const std::string& path) {
  return EndsIn(path, {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"});
}
bool IsSound(const std::string& path) {
  return EndsIn(path, {"wav", "ogg", "oga", "opus", "flac", "mp3"});
}
bool IsMovie(const std::string& path) {
  return EndsIn(path, {"webm", "mp4", "ogv", "mkv"});
}
bool IsText(const std::string& path) {
  return EndsIn(path, {"txt", "log", "diff", "patch", "out", "lua", "json", "csv"});
}

std::string LabelOf(const Artefact& artefact) {
  return artefact.label.empty() ? fs::path(artefact.path).filename().string() : artefact.label;
}

// The files the report shows, copied into its folder: each source once, under the case's
// number, keeping its name where the name is free.
class Files {
 public:
  explicit Files(fs::path dir) : dir_(std::move(dir)) {}

  // The copy's path relative to the report, or empty when the file cannot be copied.
  std::string Copy(const std::string& source, size_t caseNumber) {
    auto known = copies_.find(source);
    if (known != copies_.end()) return known->second;
    std::string relative;
    std::error_code error;
    if (fs::is_regular_file(source, error)) {
      relative = InsideReport(source);  // already beside the page: linked where it is
      if (relative.empty()) relative = CopyIn(source, caseNumber);
    }
    copies_[source] = relative;
    return relative;
  }
  // The first file that could not be copied into the report ("<path>: <reason>"), or empty.
  const std::string& FirstFailure() const { return firstFailure_; }

 private:
  // The file's path relative to the report's folder when it lies inside it, else empty.
  std::string InsideReport(const std::string& source) const {
    std::error_code error;
    fs::path file = fs::weakly_canonical(source, error);
    if (error) return "";
    fs::path folder = fs::weakly_canonical(dir_, error);
    if (error) return "";
    fs::path relative = file.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == kFilesFolder)
      return "";
    return relative.generic_string();
  }

  std::string CopyIn(const std::string& source, size_t caseNumber) {
    std::string folder = std::string(kFilesFolder) + "/" + std::to_string(caseNumber);
    std::string name = fs::path(source).filename().string();
    std::string candidate = folder + "/" + name;
    for (int serial = 2; taken_.count(candidate) != 0; ++serial)
      candidate = folder + "/" + std::to_string(serial) + "-" + name;
    std::error_code error;
    fs::create_directories(dir_ / folder, error);
    std::string copy = (dir_ / candidate).string(), failure;
    if (error)
      failure = (dir_ / folder).string() + ": " + error.message();
    else if (!CopyFile(source, copy, &failure) && failure.rfind(copy + ":", 0) != 0)
      return "";  // a source that cannot be read is named in the page only
    if (!failure.empty()) {
      // A copy the report's folder did not take: the page shows the file as missing, and the
      // report fails, naming the copy.
      if (firstFailure_.empty()) firstFailure_ = failure;
      return "";
    }
    taken_.insert(candidate);
    return candidate;
  }

  fs::path dir_;
  std::string firstFailure_;  // the first copy that could not be written
  std::map<std::string, std::string> copies_;
  std::set<std::string> taken_;
};

// The page's data, its fields in the order written.
using json = nlohmann::ordered_json;

// Text for the page's data: valid UTF-8, control characters made visible (markup.h).
json Text(std::string_view text) {
  return CleanText(text);
}

const char* TypeOf(const std::string& path) {
  return IsPicture(path) ? "picture"
         : IsSound(path) ? "sound"
         : IsMovie(path) ? "movie"
         : IsText(path)  ? "text"
                         : "file";
}

bool SmallText(const std::string& path) {
  std::error_code error;
  uintmax_t size = fs::file_size(path, error);
  return !error && size <= kInlineTextLimit;
}

const char* StatusName(CaseStatus status) {
  switch (status) {
    case CaseStatus::kFailed:
      return "failed";
    case CaseStatus::kSkipped:
      return "skipped";
    case CaseStatus::kWrote:
      return "wrote";
    case CaseStatus::kPassed:
      break;
  }
  return "passed";
}

// The suite's results as the page's data: the records of results.h, with each file the page
// shows copied into the report (Files) and named by its link, or by its path when it is missing.
class PageData {
 public:
  PageData(const SuiteResult& suite, Files* files) : suite_(suite), files_(files) {}

  json Make() {
    SuiteCounts counts = CountCases(suite_);
    json cases = json::array();
    for (size_t i = 0; i < suite_.cases.size(); ++i) cases.push_back(nullptr);
    // The files are copied in the order the page shows them (failed cases first), so that the
    // names they take in the report's folder do not depend on the suite's order.
    for (CaseStatus status :
         {CaseStatus::kFailed, CaseStatus::kWrote, CaseStatus::kSkipped, CaseStatus::kPassed})
      for (size_t i = 0; i < suite_.cases.size(); ++i)
        if (suite_.cases[i].status == status) cases[i] = Case(i);
    return {{"name", Text(SuiteName(suite_))},
            {"started", Text(suite_.started)},
            {"seconds", std::isfinite(suite_.seconds) ? suite_.seconds : 0.0},
            {"counts",
             {{"passed", counts.passed},
              {"failures", counts.failures},
              {"errors", counts.errors},
              {"skipped", counts.skipped},
              {"wrote", counts.wrote}}},
            {"cases", std::move(cases)}};
  }

 private:
  json Case(size_t i) {
    const CaseResult& result = suite_.cases[i];
    caseNumber_ = i + 1;
    bool failed = result.status == CaseStatus::kFailed;
    json checks = json::array();
    for (const CheckResult& check : result.checks) checks.push_back(Check(check, failed));
    json goldens = json::array();
    for (const std::string& golden : WrittenGoldens(result)) goldens.push_back(Text(golden));
    json movie = nullptr;
    if (!result.movie.empty()) movie = File("", result.movie);
    return {{"number", caseNumber_},
            {"name", Text(result.name)},
            {"file", Text(result.file)},
            {"status", StatusName(result.status)},
            {"error", IsError(result)},
            {"seconds", std::isfinite(result.seconds) ? result.seconds : 0.0},
            {"skip_reason", Text(result.skipReason)},
            {"goldens", std::move(goldens)},
            {"checks", std::move(checks)},
            {"movie", std::move(movie)},
            {"output", Text(result.output)}};
  }

  // A check; its files only when the page shows them: a failed check of a failed case.
  json Check(const CheckResult& check, bool caseFailed) {
    bool shown = caseFailed && !check.passed;
    auto file = [&](const std::string& path) -> json {
      if (!shown || path.empty()) return nullptr;
      return File("", path);
    };
    json data = {{"kind", Text(check.kind)},
                 {"name", Text(check.name)},
                 {"title", Text(CheckTitle(check))},
                 {"passed", check.passed},
                 {"message", Text(check.message)}};
    data["first_difference_seconds"] =
        check.firstDifferenceSeconds >= 0 && std::isfinite(check.firstDifferenceSeconds)
            ? json(check.firstDifferenceSeconds)
            : json(nullptr);
    data["first_divergent_pass"] =
        check.firstDivergentPass >= 0 ? json(check.firstDivergentPass) : json(nullptr);
    data["expected"] = file(check.expected);
    data["actual"] = file(check.actual);
    data["diff"] = file(check.diff);
    data["frame_before"] = file(check.frameBefore);
    data["frame_at"] = file(check.frameAt);
    data["waveform"] = file(check.waveform);
    json more = json::array();
    if (shown) {
      // Other files first, as the page shows them, then the pictures.
      for (bool pictures : {false, true})
        for (const Artefact& artefact : check.more)
          if (IsPicture(artefact.path) == pictures)
            more.push_back(File(LabelOf(artefact), artefact.path));
    }
    data["more"] = std::move(more);
    return data;
  }

  // A file the page shows: its link in the report, or null when it could not be copied.
  json File(const std::string& label, const std::string& path) {
    std::string copy = files_->Copy(path, caseNumber_);
    json data = {{"label", Text(label)},
                 {"path", Text(path)},
                 {"url", copy.empty() ? json(nullptr) : json(UrlOf(copy))},
                 {"type", TypeOf(path)}};
    if (!copy.empty() && IsText(path) && SmallText(path)) {
      std::ifstream in(path, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      data["text"] = Text(text);
    }
    return data;
  }

  const SuiteResult& suite_;
  Files* files_;
  size_t caseNumber_ = 0;
};

// The data as the content of a <script> element: JSON in which no "<" can close the element or
// open a comment, and no "&" or ">" means anything to a reader of the page's source.
std::string ScriptData(const json& data) {
  std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace), out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out.push_back(c);
  }
  return out;
}

// The page: the template with its style sheet, its data and its script put in their places.
std::string PageText(const std::string& data) {
  std::string page = kReportPage;
  const std::pair<const char*, std::string> parts[] = {
      {"@REPORT_STYLE@", kReportStyle},
      {"@REPORT_RESULTS@", data},
      {"@REPORT_SCRIPT@", kReportScript},
  };
  std::string out;
  size_t from = 0;
  for (const auto& [marker, text] : parts) {
    size_t at = page.find(marker, from);
    if (at == std::string::npos) continue;  // the template is the program's own: never
    out.append(page, from, at - from);
    out += text;
    from = at + std::strlen(marker);
  }
  out.append(page, from, std::string::npos);
  return out;
}

}  // namespace

bool WriteHtmlReport(const SuiteResult& suite, const std::string& dir, std::string* error) {
  std::error_code failure;
  fs::create_directories(dir, failure);
  if (failure) {
    *error = dir + ": " + failure.message();
    return false;
  }
  fs::remove_all(fs::path(dir) / kFilesFolder, failure);
  if (failure) {
    *error = (fs::path(dir) / kFilesFolder).string() + ": " + failure.message();
    return false;
  }
  Files files{fs::path(dir)};
  std::string page = PageText(ScriptData(PageData(suite, &files).Make()));
  const std::string index = (fs::path(dir) / "index.html").string();
  if (!WriteFileWhole(index, page, error)) return false;
  if (files.FirstFailure().empty()) return true;
  *error = files.FirstFailure() + " (" + index + " shows it as missing)";
  return false;
}

}  // namespace runner
