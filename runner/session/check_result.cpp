// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/check_result.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "runner/sys/whole_file.h"

namespace runner {
namespace {

using nlohmann::json;

// Written into the file and compared again on reading, so a change here makes files already
// written unreadable.
constexpr char kFormat[] = "tarnwick checks";
// The reader takes this number alone, neither older nor newer ones, so files written before it is
// raised are refused.
constexpr int kVersion = 1;

// Reads one check's fields, each of the type it must have; throws the reason for the first that
// is missing or wrong, so that a damaged file is refused whole.
class Fields {
 public:
  // Keeps a reference, so the JSON object must outlive this reader; in CheckFrom both objects do.
  explicit Fields(const json& object) : object_(object) {}

  // The type test comes in as a pointer to one of json's own is_... methods, so one lookup serves
  // each field type. The reference returned points into the object and copies nothing.
  const json& Get(const char* key, bool (json::*is)() const, const char* type) const {
    auto found = object_.find(key);
    if (found == object_.end()) throw std::runtime_error(std::string("no '") + key + "'");
    if (!((*found).*is)()) throw std::runtime_error(std::string("'") + key + "' is not " + type);
    return *found;
  }
  std::string Text(const char* key) const {
    return Get(key, &json::is_string, "a string").get<std::string>();
  }
  bool Flag(const char* key) const {
    return Get(key, &json::is_boolean, "true or false").get<bool>();
  }
  // A whole number such as -1 passes as well as -1.0. A JSON null, which nlohmann writes for NaN
  // and infinity, already fails the type test.
  double Number(const char* key) const {
    double value = Get(key, &json::is_number, "a number").get<double>();
    if (!std::isfinite(value)) throw std::runtime_error(std::string("'") + key + "' is not finite");
    return value;
  }
  int64_t Whole(const char* key) const {
    const json& value = Get(key, &json::is_number_integer, "a whole number");
    // nlohmann keeps a parsed 7 as unsigned and -1 as signed, and both count as integers. An
    // unsigned value from 9223372036854775808 up would turn negative in the conversion below, so
    // it is refused first.
    if (value.is_number_unsigned() &&
        value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw std::runtime_error(std::string("'") + key + "' is too large");
    return value.get<int64_t>();
  }

 private:
  const json& object_;
};

// Each field must be there, even one that is empty or -1 for this kind of check; keys not asked
// for are ignored. The order of the reads decides which fault is reported when there are several.
CheckResult CheckFrom(const json& object) {
  if (!object.is_object()) throw std::runtime_error("not an object");
  Fields fields(object);
  CheckResult check;
  check.kind = fields.Text("kind");
  check.name = fields.Text("name");
  check.passed = fields.Flag("passed");
  check.message = fields.Text("message");
  check.expected = fields.Text("expected");
  check.actual = fields.Text("actual");
  check.diff = fields.Text("diff");
  check.waveform = fields.Text("waveform");
  check.firstDifferenceSeconds = fields.Number("first_difference_seconds");
  check.firstDivergentPass = fields.Whole("first_divergent_pass");
  check.frameBefore = fields.Text("frame_before");
  check.frameAt = fields.Text("frame_at");
  check.written = fields.Text("written");
  check.golden = fields.Text("golden");
  const json& more = fields.Get("more", &json::is_array, "a list");
  for (size_t i = 0; i < more.size(); ++i) {
    if (!more[i].is_object())
      throw std::runtime_error("'more' file " + std::to_string(i + 1) + " is not an object");
    Fields file(more[i]);
    // The braces fill Artefact by position, so label and path must stay in the order the struct
    // declares them.
    check.more.push_back({file.Text("label"), file.Text("path")});
  }
  return check;
}

}  // namespace

// Without a name there is no trailing space: kind "run" alone gives "run".
std::string CheckTitle(const CheckResult& check) {
  return check.name.empty() ? check.kind : check.kind + " " + check.name;
}

bool WriteCheckResults(const std::string& path, const std::vector<CheckResult>& checks,
                       std::string* error) {
  // Written in the order of the record, for a reader of the file; read in any order.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const CheckResult& check : checks) {
    // Made an array outright, since a default json is null: a check that left no other file must
    // still write [], or CheckFrom refuses it as not a list.
    nlohmann::ordered_json more = nlohmann::ordered_json::array();
    for (const Artefact& artefact : check.more)
      more.push_back({{"label", artefact.label}, {"path", artefact.path}});
    // nlohmann makes an object of a braced list of string-keyed pairs. The keys must match those
    // CheckFrom asks for, so a new field goes in both places.
    list.push_back({
        {"kind", check.kind},
        {"name", check.name},
        {"passed", check.passed},
        {"message", check.message},
        {"expected", check.expected},
        {"actual", check.actual},
        {"diff", check.diff},
        {"waveform", check.waveform},
        {"first_difference_seconds", check.firstDifferenceSeconds},
        {"first_divergent_pass", check.firstDivergentPass},
        {"frame_before", check.frameBefore},
        {"frame_at", check.frameAt},
        {"written", check.written},
        {"golden", check.golden},
        {"more", std::move(more)},
    });
  }
  nlohmann::ordered_json file = {
      {"format", kFormat}, {"version", kVersion}, {"checks", std::move(list)}};
  // Bytes that are not UTF-8 (a stray byte in a script's message) become U+FFFD rather than
  // making the file unwritable.
  std::string text =
      file.dump(1, '\t', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  return WriteFileWhole(path, text, error);
}

bool ReadCheckResults(const std::string& path, std::vector<CheckResult>* checks,
                      std::string* error) {
  // Cleared before the first way out, so that a caller's old results never survive a failed read.
  checks->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": cannot be read";
    return false;
  }
  // The false turns exceptions off: bad JSON comes back as a discarded value, tested next.
  json file = json::parse(text, nullptr, false);
  if (file.is_discarded()) {
    *error = path + ": not a results file (" +
             (text.empty() ? std::string("empty") : "not JSON, or cut short") + ")";
    return false;
  }
  // The object test must come first, as value() throws on anything else. A missing key yields
  // null, which equals neither the format nor the version, so it is refused like a wrong one.
  if (!file.is_object() || file.value("format", json()) != kFormat) {
    *error = path + ": not a results file";
    return false;
  }
  if (file.value("version", json()) != kVersion) {
    *error = path + ": a results file of another version";
    return false;
  }
  auto list = file.find("checks");
  if (list == file.end() || !list->is_array()) {
    *error = path + ": a results file without its list of checks";
    return false;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    try {
      checks->push_back(CheckFrom((*list)[i]));
    } catch (const std::exception& failure) {
      // Drops the checks already read: if the third is damaged, i is 2, the message says "check 3"
      // and the first two go too.
      checks->clear();
      *error = path + ": check " + std::to_string(i + 1) + ": " + failure.what();
      return false;
    }
  }
  // An empty list of checks also ends here, so only the return value tells it from a failure.
  return true;
}

}  // namespace runner
