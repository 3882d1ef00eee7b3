// The mixer SDL calls on its audio thread for every block: refill each fed channel from the host,
// then mix the eight slots into signed 16-bit stereo.
//
// Each channel's source position is a double that grows by `step` once per output frame, and the
// channel moves to its next source frame whenever the whole part of the position changes. The
// output has to follow that double arithmetic exactly, but adding the step frame by frame is a
// long dependency chain. Inside one binade [2^e, 2^(e+1)) every double is a multiple of
// u = 2^(e-52), so each rounded sum position + step equals position + r, with r the step rounded to
// a multiple of u (unless the step falls exactly halfway between two multiples). Positions there
// are plain 53-bit integers in units of u, and whole runs of frames are mixed with integer
// arithmetic. A frame that leaves the binade, and anything the shortcut does not cover, is mixed
// one frame at a time exactly as written.
//
// Sums are exact: 32-bit while the block's loudest possible sum fits, 64-bit otherwise, then
// clipped to 24 bits once per sample, so the channel order never changes a bit of the output.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "audio/audio_channel.h"

namespace {

constexpr int kChunkFrames = 512;
constexpr int32_t kClipLow = -8388608;
constexpr int32_t kClipHigh = 8388607;
constexpr uint64_t kImplicitBit = uint64_t{1} << 52;
constexpr uint64_t kMantissaMask = kImplicitBit - 1;
// Largest position of a binade, in units of u.
constexpr uint64_t kBinadeTop = (kImplicitBit << 1) - 1;

// A channel's fields for one mix pass, written back when the pass ends.
struct Voice {
  AudioChannel* channel;
  const uint8_t* ring;
  uint32_t format;
  int32_t bytesPerFrame;
  int32_t gain;  // the volume for 8-bit formats, the volume shifted right by 8 for 16-bit ones
  bool audible;
  int32_t frames;
  double position;
  double step;
  uint32_t lastWhole;
  int32_t readIndex;
  int32_t buffered;
  int32_t state;
};

// The whole part of a position, truncated, as an unsigned 32-bit number: the count of whole
// source frames modulo 2^32, so a change of the whole part shows at any position.
uint32_t WholeOf(double position) {
  if (std::fabs(position) < 0x1p63) return static_cast<uint32_t>(static_cast<int64_t>(position));
  if (std::isfinite(position))
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(position, 0x1p32)));
  return 0;
}

// One source frame of format F: the left and right values before the gain.
template <uint32_t F>
struct Frame;

template <>
struct Frame<0> {
  static constexpr int kBytes = 1;
  static int32_t Left(const uint8_t* p) { return static_cast<int32_t>(p[0]) - 128; }
  static int32_t Right(const uint8_t* p) { return Left(p); }
};

template <>
struct Frame<1> {
  static constexpr int kBytes = 2;
  static int32_t Left(const uint8_t* p) { return static_cast<int32_t>(p[0]) - 128; }
  static int32_t Right(const uint8_t* p) { return static_cast<int32_t>(p[1]) - 128; }
};

template <>
struct Frame<2> {
  static constexpr int kBytes = 1;
  static int32_t Left(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
  static int32_t Right(const uint8_t* p) { return Left(p); }
};

template <>
struct Frame<3> {
  static constexpr int kBytes = 2;
  static int32_t Left(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
  static int32_t Right(const uint8_t* p) { return static_cast<int8_t>(p[1]); }
};

inline int32_t Sample16(const uint8_t* p) {
  int16_t sample;
  std::memcpy(&sample, p, sizeof sample);
  return sample;
}

template <>
struct Frame<4> {
  static constexpr int kBytes = 2;
  static int32_t Left(const uint8_t* p) { return Sample16(p); }
  static int32_t Right(const uint8_t* p) { return Left(p); }
};

template <>
struct Frame<5> {
  static constexpr int kBytes = 4;
  static int32_t Left(const uint8_t* p) { return Sample16(p); }
  static int32_t Right(const uint8_t* p) { return Sample16(p + 2); }
};

// Source frames first, first + 1, ... added to consecutive output frames.
template <uint32_t F, typename Acc>
void AddSpan(Acc* __restrict acc, const uint8_t* __restrict source, int count, Acc gain) {
  for (int j = 0; j < count; ++j) {
    const uint8_t* p = source + j * Frame<F>::kBytes;
    acc[2 * j] += static_cast<Acc>(Frame<F>::Left(p)) * gain;
    acc[2 * j + 1] += static_cast<Acc>(Frame<F>::Right(p)) * gain;
  }
}

// One source frame held over `count` output frames.
template <uint32_t F, typename Acc>
void AddHeld(Acc* __restrict acc, const uint8_t* source, int count, Acc gain) {
  const Acc left = static_cast<Acc>(Frame<F>::Left(source)) * gain;
  const Acc right = static_cast<Acc>(Frame<F>::Right(source)) * gain;
  for (int j = 0; j < count; ++j) {
    acc[2 * j] += left;
    acc[2 * j + 1] += right;
  }
}

// Output frame j takes source frame (p + j·r) >> shift, counted from `base`.
template <uint32_t F, typename Acc>
void AddStepped(Acc* __restrict acc, const uint8_t* __restrict source, uint64_t p, uint64_t r,
                int shift, uint64_t base, int count, Acc gain) {
  for (int j = 0; j < count; ++j) {
    const uint8_t* q = source + static_cast<size_t>((p >> shift) - base) * Frame<F>::kBytes;
    acc[2 * j] += static_cast<Acc>(Frame<F>::Left(q)) * gain;
    acc[2 * j + 1] += static_cast<Acc>(Frame<F>::Right(q)) * gain;
    p += r;
  }
}

enum class RunKind { kHeld, kSpan, kStepped };

struct Run {
  RunKind kind;
  int count;
  uint64_t p;
  uint64_t r;
  int shift;
  uint64_t base;
};

template <uint32_t F, typename Acc>
void AddRunOf(const Run& run, Acc* acc, const uint8_t* source, Acc gain) {
  switch (run.kind) {
    case RunKind::kHeld:
      AddHeld<F, Acc>(acc, source, run.count, gain);
      break;
    case RunKind::kSpan:
      AddSpan<F, Acc>(acc, source, run.count, gain);
      break;
    case RunKind::kStepped:
      AddStepped<F, Acc>(acc, source, run.p, run.r, run.shift, run.base, run.count, gain);
      break;
  }
}

template <typename Acc>
void AddRun(const Voice& voice, const Run& run, Acc* acc) {
  const uint8_t* source = voice.ring + static_cast<size_t>(voice.readIndex) * voice.bytesPerFrame;
  const Acc gain = voice.gain;
  switch (voice.format) {
    case 0:
      AddRunOf<0, Acc>(run, acc, source, gain);
      break;
    case 1:
      AddRunOf<1, Acc>(run, acc, source, gain);
      break;
    case 2:
      AddRunOf<2, Acc>(run, acc, source, gain);
      break;
    case 3:
      AddRunOf<3, Acc>(run, acc, source, gain);
      break;
    case 4:
      AddRunOf<4, Acc>(run, acc, source, gain);
      break;
    case 5:
      AddRunOf<5, Acc>(run, acc, source, gain);
      break;
    default:
      break;
  }
}

// Mixes as many frames as possible, up to `limit`, with integer positions inside the current
// binade. Returns the frames mixed; 0 when the next frame has to be mixed one at a time.
template <typename Acc>
int MixRun(Voice& voice, Acc* acc, int limit) {
  if (voice.buffered <= 0 || voice.readIndex < 0 || voice.readIndex >= voice.frames) return 0;
  if (!(voice.step >= DBL_MIN) || !(voice.position >= DBL_MIN) || !(voice.position < 0x1p53))
    return 0;

  const uint64_t positionBits = std::bit_cast<uint64_t>(voice.position);
  const int exponent = static_cast<int>(positionBits >> 52) - 1023;
  const uint64_t p0 = (positionBits & kMantissaMask) | kImplicitBit;
  const uint64_t stepBits = std::bit_cast<uint64_t>(voice.step);
  const int stepExponent = static_cast<int>(stepBits >> 52) - 1023;
  const uint64_t stepMantissa = (stepBits & kMantissaMask) | kImplicitBit;

  // The step in units of u, rounded to nearest; a step exactly halfway is left to the exact path.
  const int drop = exponent - stepExponent;
  if (drop < 0) return 0;
  uint64_t r = 0;
  if (drop == 0) {
    r = stepMantissa;
  } else if (drop <= 63) {
    r = stepMantissa >> drop;
    const uint64_t rest = stepMantissa & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    if (rest > half) ++r;
    if (rest == half) return 0;
  }

  // Steps that keep the position inside the binade.
  int count = limit;
  if (r != 0 && (kBinadeTop - p0) / r < static_cast<uint64_t>(count))
    count = static_cast<int>((kBinadeTop - p0) / r);
  if (count == 0) return 0;

  Run run{};
  uint64_t p = 0;
  if (exponent < 0 || r == 0) {
    // The whole part stays where it is: one source frame held.
    const uint32_t whole = exponent < 0 ? 0 : static_cast<uint32_t>(p0 >> (52 - exponent));
    if (whole != voice.lastWhole) return 0;
    run = {RunKind::kHeld, count, 0, 0, 0, 0};
    p = p0 + static_cast<uint64_t>(count) * r;
  } else {
    const int shift = 52 - exponent;
    const uint64_t w0 = p0 >> shift;
    if (static_cast<uint32_t>(w0) != voice.lastWhole) return 0;
    // A step of 2^32 whole frames or more would not show in the 32-bit comparison.
    if ((r >> shift) >= 0xFFFFFFFFu) return 0;
    // Frames that can still be played before the ring wraps or runs out.
    const uint64_t left =
        static_cast<uint64_t>(std::min(voice.buffered, voice.frames - voice.readIndex));
    uint64_t advanced = 0;
    if ((r >> shift) != 0) {
      // Every step reaches a new whole part: one source frame per output frame.
      if (left < static_cast<uint64_t>(count)) count = static_cast<int>(left);
      run = {RunKind::kSpan, count, 0, 0, 0, 0};
      advanced = static_cast<uint64_t>(count);
    } else {
      // The whole part grows by at most one per step; stop before it reaches w0 + left.
      const uint64_t target = w0 + left;
      if (target <= (kBinadeTop >> shift)) {
        const uint64_t reach = ((target << shift) - p0 + r - 1) / r;
        if (reach < static_cast<uint64_t>(count)) count = static_cast<int>(reach);
      }
      run = {RunKind::kStepped, count, p0, r, shift, w0};
      advanced = ((p0 + static_cast<uint64_t>(count) * r) >> shift) - w0;
    }
    p = p0 + static_cast<uint64_t>(count) * r;
    voice.lastWhole = static_cast<uint32_t>(p >> shift);
    if (voice.audible) AddRun(voice, run, acc);
    voice.readIndex += static_cast<int32_t>(advanced);
    if (voice.readIndex == voice.frames) voice.readIndex = 0;
    voice.buffered -= static_cast<int32_t>(advanced);
    voice.position =
        std::bit_cast<double>((static_cast<uint64_t>(exponent + 1023) << 52) | (p & kMantissaMask));
    return count;
  }
  if (voice.audible) AddRun(voice, run, acc);
  voice.position =
      std::bit_cast<double>((static_cast<uint64_t>(exponent + 1023) << 52) | (p & kMantissaMask));
  return count;
}

// One output frame, exactly as the channel's double arithmetic says.
template <typename Acc>
void MixOneFrame(Voice& voice, Acc* acc) {
  if (voice.audible) {
    const Run one{RunKind::kHeld, 1, 0, 0, 0, 0};
    AddRun(voice, one, acc);
  }
  voice.position += voice.step;
  const uint32_t whole = WholeOf(voice.position);
  if (whole != voice.lastWhole) {
    ++voice.readIndex;
    --voice.buffered;
    if (voice.readIndex == voice.frames) voice.readIndex = 0;
  }
  voice.lastWhole = whole;
}

template <typename Acc>
void MixVoice(Voice& voice, Acc* acc, int frames) {
  int done = 0;
  while (done < frames) {
    if (voice.buffered == 0) {
      voice.state = kChannelFinished;
      return;
    }
    int mixed = MixRun(voice, acc + 2 * done, frames - done);
    if (mixed == 0) {
      MixOneFrame(voice, acc + 2 * done);
      mixed = 1;
    }
    done += mixed;
  }
}

template <typename Acc>
void Store(const Acc* acc, uint8_t* out, int frames) {
  int16_t samples[2 * kChunkFrames];
  for (int j = 0; j < 2 * frames; ++j) {
    Acc sum = acc[j];
    sum = sum < kClipLow ? kClipLow : sum;
    sum = sum > kClipHigh ? kClipHigh : sum;
    samples[j] = static_cast<int16_t>(sum >> 8);
  }
  std::memcpy(out, samples, static_cast<size_t>(frames) * 4);
}

template <typename Acc>
void MixPass(Voice* voices, int voiceCount, uint8_t* stream, int frames) {
  alignas(64) Acc acc[2 * kChunkFrames];
  for (int start = 0; start < frames; start += kChunkFrames) {
    const int n = std::min(kChunkFrames, frames - start);
    std::fill_n(acc, 2 * n, Acc{0});
    for (int v = 0; v < voiceCount; ++v) {
      if (voices[v].state != kChannelFinished) MixVoice(voices[v], acc, n);
    }
    Store(acc, stream + static_cast<size_t>(start) * 4, n);
  }
}

// Tops a fed channel's ring up to `frames` buffered frames from its feed.
void Refill(AudioChannel* channel, int32_t frames) {
  const int32_t wanted = frames - channel->buffered;
  const int32_t writeIndex = (channel->buffered + channel->readIndex) % frames;
  int32_t got = 0;
  if (channel->feed != nullptr)
    got = channel->feed(channel->device, channel, channel->staging, wanted, channel->userData);
  // The feed may have freed or remade its own channel: go on with what the record says now.
  if (channel->inUse != 1 || channel->ringFrames != frames) return;
  got = std::clamp(got, 0, wanted);

  const size_t bytesPerFrame = static_cast<size_t>(channel->bytesPerFrame);
  if (got != wanted) {
    channel->state = kChannelDraining;
    std::memset(channel->staging + static_cast<size_t>(got) * bytesPerFrame,
                SilenceByte(channel->format), static_cast<size_t>(wanted - got) * bytesPerFrame);
  }
  const size_t bytes = static_cast<size_t>(wanted) * bytesPerFrame;
  const size_t at = static_cast<size_t>(writeIndex) * bytesPerFrame;
  const size_t untilEnd = static_cast<size_t>(frames) * bytesPerFrame - at;
  const size_t first = std::min(bytes, untilEnd);
  if (first != 0) std::memcpy(channel->ring + at, channel->staging, first);
  if (bytes > first) std::memcpy(channel->ring, channel->staging + first, bytes - first);
  channel->buffered = frames;
}

// One block of `frames` output frames (at most the ring length).
void MixBlock(uint8_t* stream, int frames, int32_t ringFrames) {
  for (AudioChannel& channel : channelTable) {
    if (channel.inUse == 1 && channel.state == kChannelFeeding && channel.ringFrames == ringFrames)
      Refill(&channel, ringFrames);
  }

  bool anyBuffered = false;
  for (const AudioChannel& channel : channelTable) anyBuffered |= channel.buffered != 0;

  Voice voices[kChannelCount];
  int voiceCount = 0;
  uint64_t loudest = 0;
  if (anyBuffered) {
    for (AudioChannel& channel : channelTable) {
      if (channel.inUse == 0 || channel.state == kChannelFinished ||
          channel.ringFrames != ringFrames)
        continue;
      Voice& voice = voices[voiceCount++];
      const bool wide = channel.format >= 4;
      voice.channel = &channel;
      voice.ring = channel.ring;
      voice.format = channel.format;
      voice.bytesPerFrame = channel.bytesPerFrame;
      voice.gain = wide ? channel.volume >> 8 : channel.volume;
      voice.audible = channel.format <= kLastSampleFormat && voice.gain != 0;
      voice.frames = ringFrames;
      voice.position = channel.position;
      voice.step = channel.step;
      voice.lastWhole = channel.lastWhole;
      voice.readIndex = channel.readIndex;
      voice.buffered = channel.buffered;
      voice.state = channel.state;
      if (voice.audible)
        loudest += static_cast<uint64_t>(std::abs(static_cast<int64_t>(voice.gain))) *
                   (wide ? 32768u : 128u);
    }
  }
  if (voiceCount == 0) {
    std::memset(stream, 0, static_cast<size_t>(frames) * 4);
    return;
  }

  if (loudest <= static_cast<uint64_t>(INT32_MAX))
    MixPass<int32_t>(voices, voiceCount, stream, frames);
  else
    MixPass<int64_t>(voices, voiceCount, stream, frames);

  for (int v = 0; v < voiceCount; ++v) {
    const Voice& voice = voices[v];
    AudioChannel* channel = voice.channel;
    channel->state = voice.state;
    channel->buffered = voice.buffered;
    channel->readIndex = voice.readIndex;
    channel->position = voice.position;
    channel->lastWhole = voice.lastWhole;
  }
}

}  // namespace

void MixerCallback(void*, Uint8* stream, int len) {
  if (stream == nullptr || len <= 0) return;
  int frames = len / 4;
  std::memset(stream + static_cast<size_t>(frames) * 4, 0, static_cast<size_t>(len % 4));
  const int32_t ringFrames = blockFrames;
  if (ringFrames <= 0) {
    std::memset(stream, 0, static_cast<size_t>(frames) * 4);
    return;
  }
  // SDL hands over exactly one block; a longer buffer is mixed as consecutive blocks.
  while (frames > 0) {
    const int n = std::min(frames, ringFrames);
    MixBlock(stream, n, ringFrames);
    stream += static_cast<size_t>(n) * 4;
    frames -= n;
  }
}
