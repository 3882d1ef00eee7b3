// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
#include "runner/session/trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "runner/sys/files.h"
#include "runner/sys/whole_file.h"

namespace runner {
namespace {

// Hashes streams of bytes, stores the hashes of a run pass by pass in a text file, and finds where
// two such runs part. Writer and reader share this header and one line layout, and a pass's number
// is its index plus one throughout. The description of a divergence needs the same two traces it
// was found in, because it takes the last common pass from their lengths.
constexpr char kTraceHeader[] = "tarnwick trace 1";

// Each step can be undone, so different inputs keep different results. The shifts carry high bits
// down, which multiplying alone cannot do.
uint64_t Mix(uint64_t v) {
  v ^= v >> 33;
  v *= 0xFF51AFD7ED558CCDull;
  v ^= v >> 33;
  v *= 0xC4CEB9FE1A85EC53ull;
  v ^= v >> 33;
  return v;
}

}  // namespace

// Bytes that do not fill a word wait in pending_ for the next call. After 3 bytes, a call with 13
// uses 5 to complete the first word and 8 for a second, leaving none.
void StreamHash::Add(const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  length_ += count;
  while (count > 0 && pendingBytes_ != 0) {
    pending_ |= uint64_t{*p++} << (8 * pendingBytes_);
    --count;
    if (++pendingBytes_ == 8) {
      AddWord(pending_);
      pending_ = 0;
      pendingBytes_ = 0;
    }
  }
  for (; count >= 8; count -= 8, p += 8) {
    uint64_t word;
    // Copied because p may not be aligned for a word. The copy takes the machine's byte order,
    // which matches the lowest-byte-first order of pending_ on little-endian machines.
    std::memcpy(&word, p, 8);
    AddWord(word);
  }
  // Bytes are left here only when pending_ is empty, and at most 7, so the shift stays below 56.
  for (; count > 0; --count) pending_ |= uint64_t{*p++} << (8 * pendingBytes_++);
}

uint64_t StreamHash::Value() const {
  uint64_t h = length_ * kMultiplier1;
  for (uint64_t lane : lanes_) h = Mix(h ^ lane) + kMultiplier2;
  // At most 7 bytes wait, so the top byte is free to hold their number.
  if (pendingBytes_ > 0) h = Mix(h ^ pending_ ^ static_cast<uint64_t>(pendingBytes_) << 56);
  return Mix(h);
}

bool ReadTrace(const std::string& path, Trace* trace, std::string* error) {
  trace->passes.clear();
  return ReadLinesAfterHeader(
      path, kTraceHeader, "not a trace (its first line is not \"tarnwick trace 1\")",
      [&](const std::string& line) -> std::string {
        if (line.empty()) return "";
        unsigned long long pass = 0, frame = 0, sound = 0, lines = 0;
        // Where each hash starts and ends, and where the line's text ends: each hash is written
        // with all its 16 digits, so a shorter one is a damaged line.
        int at[6] = {-1, -1, -1, -1, -1, -1};
        // The %n conversions do not add to the count, so 4 means the pass and its three hashes.
        // Comparing at[5] with the length refuses trailing text.
        if (std::sscanf(line.c_str(), "%llu %n%16llx%n %n%16llx%n %n%16llx%n", &pass, &at[0],
                        &frame, &at[1], &at[2], &sound, &at[3], &at[4], &lines, &at[5]) != 4 ||
            at[5] != static_cast<int>(line.size()))
          return "a pass and three hashes were expected";
        for (int i = 0; i < 6; i += 2)
          if (at[i + 1] - at[i] != 16) return "a hash of 16 hexadecimal digits was expected";
        // Passes must run from 1 without gaps or repeats: after two, only 3 is accepted.
        if (pass != trace->passes.size() + 1)
          return "pass " + std::to_string(trace->passes.size() + 1) + " was expected";
        trace->passes.push_back({frame, sound, lines});
        return "";
      },
      error);
}

bool WriteTrace(const std::string& path, const Trace& trace, std::string* error) {
  std::ostringstream text;
  text << kTraceHeader << "\n";
  char line[96];
  for (size_t i = 0; i < trace.passes.size(); ++i) {
    const PassHashes& h = trace.passes[i];
    std::snprintf(line, sizeof line, "%zu %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", i + 1,
                  h.frame, h.sound, h.lines);
    text << line;
  }
  return WriteFileWhole(path, text.str(), error);
}

// The first unequal pass ends the search. If 119 passes agree and one trace goes on, the result is
// pass 120, marked missing; identical traces leave pass at 0.
Divergence FirstDivergence(const Trace& golden, const Trace& actual) {
  Divergence d;
  size_t both = std::min(golden.passes.size(), actual.passes.size());
  for (size_t i = 0; i < both; ++i) {
    const PassHashes& g = golden.passes[i];
    const PassHashes& a = actual.passes[i];
    if (g == a) continue;
    d.pass = static_cast<int64_t>(i + 1);
    d.frame = g.frame != a.frame;
    d.sound = g.sound != a.sound;
    d.lines = g.lines != a.lines;
    return d;
  }
  if (golden.passes.size() != actual.passes.size()) {
    d.pass = static_cast<int64_t>(both + 1);
    d.missing = true;
  }
  return d;
}

std::string DescribeDivergence(const Divergence& d, const Trace& golden, const Trace& actual) {
  std::string text = "pass " + std::to_string(d.pass) + ": ";
  if (d.pass == 0) return "the run followed its golden trace all through";
  if (d.missing) {
    bool goldenEnded = golden.passes.size() < actual.passes.size();
    size_t last = std::min(golden.passes.size(), actual.passes.size());
    return text + (goldenEnded ? "the golden run" : "the run") + " ended after pass " +
           std::to_string(last);
  }
  // Each part with whether it is plural, for the verb.
  std::vector<std::pair<const char*, bool>> parts;
  if (d.frame) parts.push_back({"the frame", false});
  if (d.sound) parts.push_back({"the sound", false});
  if (d.lines) parts.push_back({"the printed lines", true});
  for (size_t i = 0; i < parts.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i].first;
  // A single part can still be plural: "the printed lines differ", but "the sound differs".
  bool plural = parts.size() > 1 || (parts.size() == 1 && parts[0].second);
  return text + (plural ? " differ" : " differs") + " from the golden run's";
}

}  // namespace runner
