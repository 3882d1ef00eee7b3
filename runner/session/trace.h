// session/: the run's clock and sound, input sessions, golden checks; no Lua, no run object.
//
// A run's trace, for finding where a run first went another way than its golden run: one line a
// pass with a hash of the frame shown at the pass's end, of the sound the mixer made in the pass
// and of the lines the script printed in it. The file:
//   tarnwick trace 1
//   PASS FRAME SOUND LINES     (pass from 1, the hashes as 16 hex digits)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace runner {

// A 64-bit hash of a stream of bytes, fast over frames of megabytes: four lanes of multiply and
// rotate over 64-bit words, mixed at the end with the length. Not for security.
class StreamHash {
 public:
  void Add(const void* bytes, size_t count);
  void AddWord(uint64_t word) {
    uint64_t& lane = lanes_[words_++ & 3];
    lane = Rotate(lane ^ (word * kMultiplier1), 31) * kMultiplier2;
  }
  uint64_t Value() const;

 private:
  static constexpr uint64_t kMultiplier1 = 0x9E3779B97F4A7C15ull;
  static constexpr uint64_t kMultiplier2 = 0xC2B2AE3D27D4EB4Full;
  static uint64_t Rotate(uint64_t v, int n) { return v << n | v >> (64 - n); }
  uint64_t lanes_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                        0x082EFA98EC4E6C89ull};
  uint64_t words_ = 0;
  uint64_t pending_ = 0;  // bytes not yet a whole word
  int pendingBytes_ = 0;
  uint64_t length_ = 0;
};

struct PassHashes {
  uint64_t frame = 0, sound = 0, lines = 0;
  bool operator==(const PassHashes&) const = default;
};

struct Trace {
  std::vector<PassHashes> passes;  // passes[0] is pass 1
};

// Reads a trace file; false with "PATH:LINE: why".
bool ReadTrace(const std::string& path, Trace* trace, std::string* error);
bool WriteTrace(const std::string& path, const Trace& trace, std::string* error);

// The first pass where two traces part: its number (from 1; 0 when they agree all through) and
// what differs in it. A run that ends early or goes on longer parts at the first pass only one of
// them has.
struct Divergence {
  int64_t pass = 0;
  bool frame = false, sound = false, lines = false;
  bool missing = false;  // the pass is in only one of the traces
};
Divergence FirstDivergence(const Trace& golden, const Trace& actual);
// "pass 137: the frame and the lines differ", or "pass 120: the golden run ended after pass 119".
std::string DescribeDivergence(const Divergence& divergence, const Trace& golden,
                               const Trace& actual);

}  // namespace runner
