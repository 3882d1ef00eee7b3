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
// The block is mixed channel by channel in chunks of frames. A channel that moves on every frame
// is added frame by frame with vector-friendly loops; a channel that holds its source frames over
// several output frames costs one step per source frame (see Sums).
//
// Sums are exact: 32-bit while the block's loudest possible sum fits, 64-bit otherwise, then
// clipped to 24 bits once per sample, so the channel order never changes a bit of the output.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/audio_channel.h"

namespace {

constexpr int kChunkFrames = 512;
// Bytes of one output frame: two signed 16-bit samples.
constexpr size_t kOutputFrameBytes = 4;
// A double's stored mantissa bits and its exponent's bias.
constexpr int kMantissaBits = 52;
constexpr int kExponentBias = 1023;
constexpr uint64_t kImplicitBit = uint64_t{1} << kMantissaBits;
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
  // gain = narrowGain << narrowShift, when that holds with a 16-bit narrowGain.
  bool narrow;
  int16_t narrowGain;
  int narrowShift;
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
template <ChannelFormat F>
struct Frame;

template <>
struct Frame<kFormatU8Mono> {
  static constexpr int kBytes = 1;
  static int32_t Left(const uint8_t* p) { return static_cast<int32_t>(p[0]) - 128; }
  static int32_t Right(const uint8_t* p) { return Left(p); }
};

template <>
struct Frame<kFormatU8Stereo> {
  static constexpr int kBytes = 2;
  static int32_t Left(const uint8_t* p) { return static_cast<int32_t>(p[0]) - 128; }
  static int32_t Right(const uint8_t* p) { return static_cast<int32_t>(p[1]) - 128; }
};

template <>
struct Frame<kFormatS8Mono> {
  static constexpr int kBytes = 1;
  static int32_t Left(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
  static int32_t Right(const uint8_t* p) { return Left(p); }
};

template <>
struct Frame<kFormatS8Stereo> {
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
struct Frame<kFormatS16Mono> {
  static constexpr int kBytes = 2;
  static int32_t Left(const uint8_t* p) { return Sample16(p); }
  static int32_t Right(const uint8_t* p) { return Left(p); }
};

template <>
struct Frame<kFormatS16Stereo> {
  static constexpr int kBytes = 4;
  static int32_t Left(const uint8_t* p) { return Sample16(p); }
  static int32_t Right(const uint8_t* p) { return Sample16(p + 2); }
};

// The channel table sizes its buffers by the same bytes per frame.
template <ChannelFormat... F>
constexpr bool FrameSizesMatch() {
  return ((Frame<F>::kBytes == kFormatBytesPerFrame[F]) && ...);
}
static_assert(FrameSizesMatch<kFormatU8Mono, kFormatU8Stereo, kFormatS8Mono, kFormatS8Stereo,
                              kFormatS16Mono, kFormatS16Stereo>());

// The sums of one chunk of output frames. Source frames played once each (spans) are added to
// `direct`. A source frame held over several output frames adds its value to `steps` where it
// starts and takes it off where it ends, so its cost is per source frame, not per output frame;
// the running sum of `steps` then gives those channels' share of every frame. `steps` is kept
// unsigned: its entries wrap, but every running sum is a true sum of terms and fits.
template <typename Acc>
struct Sums {
  using Step = std::make_unsigned_t<Acc>;
  alignas(64) Acc direct[2 * kChunkFrames];
  alignas(64) Step steps[2 * kChunkFrames + 2];
  int frames;
  bool stepsUsed;

  void Start(int chunkFrames) {
    frames = chunkFrames;
    std::fill_n(direct, 2 * frames, Acc{0});
    stepsUsed = false;
  }
  // The steps from output frame `at` on, cleared when the chunk first needs them.
  Step* StepsAt(int at) {
    if (!stepsUsed) {
      std::fill_n(steps, 2 * frames + 2, Step{0});
      stepsUsed = true;
    }
    return steps + 2 * at;
  }
};

// Source frames first, first + 1, ... added to consecutive output frames.
template <ChannelFormat F, typename Acc>
void AddSpan(Acc* __restrict acc, const uint8_t* __restrict source, int count, Acc gain) {
  for (int j = 0; j < count; ++j) {
    const uint8_t* p = source + j * Frame<F>::kBytes;
    acc[2 * j] += static_cast<Acc>(Frame<F>::Left(p)) * gain;
    acc[2 * j + 1] += static_cast<Acc>(Frame<F>::Right(p)) * gain;
  }
}

// The same with a gain of 16 bits and a shift: sample × gain × 2^shift is the exact term, and a
// 16 × 16-bit product is what vector units multiply fastest.
template <ChannelFormat F>
void AddSpanNarrow(int32_t* __restrict acc, const uint8_t* __restrict source, int count,
                   int16_t gain, int shift) {
  for (int j = 0; j < count; ++j) {
    const uint8_t* p = source + j * Frame<F>::kBytes;
    const int32_t left = static_cast<int32_t>(static_cast<int16_t>(Frame<F>::Left(p))) * gain;
    const int32_t right = static_cast<int32_t>(static_cast<int16_t>(Frame<F>::Right(p))) * gain;
    acc[2 * j] += left << shift;
    acc[2 * j + 1] += right << shift;
  }
}

// One source frame held over output frames 0 to count - 1.
template <ChannelFormat F, typename Step>
void AddHeld(Step* steps, const uint8_t* source, int count, Step gain) {
  const Step left = static_cast<Step>(Frame<F>::Left(source)) * gain;
  const Step right = static_cast<Step>(Frame<F>::Right(source)) * gain;
  steps[0] += left;
  steps[1] += right;
  steps[2 * count] -= left;
  steps[2 * count + 1] -= right;
}

// How the source frames of a stepped run fall on output frames: output frame j plays source
// frame ((p + j·r) >> shift) - base, so source frame k starts at the first j with
// p + j·r >= (base + k) << shift. From one start to the next are q or q + 1 frames, chosen by
// the remainder `overshoot` as a line is drawn.
struct SteppedRun {
  int count;            // output frames
  int64_t secondStart;  // where source frame 1 starts
  uint64_t overshoot;   // secondStart·r - ((base + 1) << shift - p), below r
  uint64_t r;
  int64_t q;           // (1 << shift) / r
  uint64_t remainder;  // (1 << shift) % r
};

// kExact: no remainder, so every source frame lasts exactly q output frames.
template <ChannelFormat F, bool kExact, typename Step>
void AddSteppedFrames(Step* steps, const uint8_t* source, const SteppedRun& run, Step gain) {
  // Locals, so that stores into `steps` need not be assumed to change the run.
  const int64_t count = run.count;
  const int64_t q = run.q;
  const uint64_t remainder = run.remainder;
  const uint64_t wrapped = run.r - remainder;
  Step lastLeft = 0;
  Step lastRight = 0;
  int64_t start = 0;
  int64_t next = run.secondStart;
  uint64_t overshoot = run.overshoot;
  const uint8_t* p = source;
  while (start < count) {
    const Step left = static_cast<Step>(Frame<F>::Left(p)) * gain;
    const Step right = static_cast<Step>(Frame<F>::Right(p)) * gain;
    steps[2 * start] += left - lastLeft;
    steps[2 * start + 1] += right - lastRight;
    lastLeft = left;
    lastRight = right;
    p += Frame<F>::kBytes;
    start = next;
    if constexpr (kExact) {
      next += q;
    } else {
      // q or q + 1 frames, chosen without a branch: the choice follows no pattern worth
      // predicting.
      const bool longer = __builtin_expect_with_probability(overshoot < remainder, 1, 0.5);
      next += q + (longer ? 1 : 0);
      overshoot = longer ? overshoot + wrapped : overshoot - remainder;
    }
  }
  steps[2 * count] -= lastLeft;
  steps[2 * count + 1] -= lastRight;
}

template <ChannelFormat F, typename Step>
void AddStepped(Step* steps, const uint8_t* source, const SteppedRun& run, Step gain) {
  if (run.remainder == 0)
    AddSteppedFrames<F, true>(steps, source, run, gain);
  else
    AddSteppedFrames<F, false>(steps, source, run, gain);
}

enum class RunKind { kHeld, kSpan, kStepped };

template <ChannelFormat F, typename Acc>
void AddRunOf(const Voice& voice, RunKind kind, int count, const SteppedRun& stepped,
              Sums<Acc>& sums, int at, const uint8_t* source) {
  using Step = typename Sums<Acc>::Step;
  switch (kind) {
    case RunKind::kHeld:
      AddHeld<F>(sums.StepsAt(at), source, count, static_cast<Step>(voice.gain));
      break;
    case RunKind::kSpan:
      if constexpr (std::is_same_v<Acc, int32_t>) {
        if (voice.narrow) {
          AddSpanNarrow<F>(sums.direct + 2 * at, source, count, voice.narrowGain,
                           voice.narrowShift);
          break;
        }
      }
      AddSpan<F>(sums.direct + 2 * at, source, count, static_cast<Acc>(voice.gain));
      break;
    case RunKind::kStepped:
      AddStepped<F>(sums.StepsAt(at), source, stepped, static_cast<Step>(voice.gain));
      break;
  }
}

template <typename Acc>
void AddRun(const Voice& voice, RunKind kind, int count, const SteppedRun& stepped, Sums<Acc>& sums,
            int at) {
  const uint8_t* source = voice.ring + static_cast<size_t>(voice.readIndex) * voice.bytesPerFrame;
  switch (voice.format) {
    case kFormatU8Mono:
      AddRunOf<kFormatU8Mono>(voice, kind, count, stepped, sums, at, source);
      break;
    case kFormatU8Stereo:
      AddRunOf<kFormatU8Stereo>(voice, kind, count, stepped, sums, at, source);
      break;
    case kFormatS8Mono:
      AddRunOf<kFormatS8Mono>(voice, kind, count, stepped, sums, at, source);
      break;
    case kFormatS8Stereo:
      AddRunOf<kFormatS8Stereo>(voice, kind, count, stepped, sums, at, source);
      break;
    case kFormatS16Mono:
      AddRunOf<kFormatS16Mono>(voice, kind, count, stepped, sums, at, source);
      break;
    case kFormatS16Stereo:
      AddRunOf<kFormatS16Stereo>(voice, kind, count, stepped, sums, at, source);
      break;
    default:
      break;
  }
}

// Mixes as many frames as possible from output frame `at`, up to `limit`, with integer positions
// inside the current binade. Returns the frames mixed; 0 when the next frame has to be mixed one
// at a time.
template <typename Acc>
int MixRun(Voice& voice, Sums<Acc>& sums, int at, int limit) {
  if (voice.buffered <= 0 || voice.readIndex < 0 || voice.readIndex >= voice.frames) return 0;
  if (voice.step == 0.0 && !std::signbit(voice.position)) {
    // A source of 0 frames per second holds its frame for ever; adding 0.0 changes nothing.
    if (WholeOf(voice.position) != voice.lastWhole) return 0;
    if (voice.audible) AddRun(voice, RunKind::kHeld, limit, SteppedRun{}, sums, at);
    return limit;
  }
  if (!(voice.step >= DBL_MIN) || !(voice.position >= DBL_MIN) || !(voice.position < 0x1p53))
    return 0;

  const uint64_t positionBits = std::bit_cast<uint64_t>(voice.position);
  const int exponent = static_cast<int>(positionBits >> kMantissaBits) - kExponentBias;
  const uint64_t p0 = (positionBits & kMantissaMask) | kImplicitBit;
  const uint64_t stepBits = std::bit_cast<uint64_t>(voice.step);
  const int stepExponent = static_cast<int>(stepBits >> kMantissaBits) - kExponentBias;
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

  SteppedRun stepped{};
  uint64_t p = 0;
  if (exponent < 0 || r == 0) {
    // The whole part stays where it is: one source frame held.
    const uint32_t whole =
        exponent < 0 ? 0 : static_cast<uint32_t>(p0 >> (kMantissaBits - exponent));
    if (whole != voice.lastWhole) return 0;
    if (voice.audible) AddRun(voice, RunKind::kHeld, count, stepped, sums, at);
    p = p0 + static_cast<uint64_t>(count) * r;
  } else {
    const int shift = kMantissaBits - exponent;
    const uint64_t w0 = p0 >> shift;
    if (static_cast<uint32_t>(w0) != voice.lastWhole) return 0;
    // A step of 2^32 whole frames or more would not show in the 32-bit comparison.
    if ((r >> shift) >= 0xFFFFFFFFu) return 0;
    // Frames that can still be played before the ring wraps or runs out.
    const uint64_t left =
        static_cast<uint64_t>(std::min(voice.buffered, voice.frames - voice.readIndex));
    uint64_t advanced = 0;
    RunKind kind = RunKind::kSpan;
    if ((r >> shift) != 0) {
      // Every step reaches a new whole part: one source frame per output frame.
      if (left < static_cast<uint64_t>(count)) count = static_cast<int>(left);
      advanced = static_cast<uint64_t>(count);
    } else {
      // The whole part grows by at most one per step; stop before it reaches w0 + left.
      const uint64_t target = w0 + left;
      if (target <= (kBinadeTop >> shift)) {
        const uint64_t reach = ((target << shift) - p0 + r - 1) / r;
        if (reach < static_cast<uint64_t>(count)) count = static_cast<int>(reach);
      }
      const uint64_t firstEdge = ((w0 + 1) << shift) - p0;
      const uint64_t secondStart = (firstEdge + r - 1) / r;
      const uint64_t unit = uint64_t{1} << shift;
      stepped = {count, static_cast<int64_t>(secondStart), secondStart * r - firstEdge,
                 r,     static_cast<int64_t>(unit / r),    unit % r};
      kind = RunKind::kStepped;
      // Source frames played, less the last one unless the final step left it.
      advanced = ((p0 + static_cast<uint64_t>(count) * r) >> shift) - w0;
    }
    p = p0 + static_cast<uint64_t>(count) * r;
    if (voice.audible) AddRun(voice, kind, count, stepped, sums, at);
    voice.lastWhole = static_cast<uint32_t>(p >> shift);
    voice.readIndex += static_cast<int32_t>(advanced);
    if (voice.readIndex == voice.frames) voice.readIndex = 0;
    voice.buffered -= static_cast<int32_t>(advanced);
  }
  voice.position = std::bit_cast<double>(
      (static_cast<uint64_t>(exponent + kExponentBias) << kMantissaBits) | (p & kMantissaMask));
  return count;
}

// One output frame, exactly as the channel's double arithmetic says.
template <typename Acc>
void MixOneFrame(Voice& voice, Sums<Acc>& sums, int at) {
  if (voice.audible) AddRun(voice, RunKind::kHeld, 1, SteppedRun{}, sums, at);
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
void MixVoice(Voice& voice, Sums<Acc>& sums, int frames) {
  int done = 0;
  while (done < frames) {
    if (voice.buffered == 0) {
      voice.state = kChannelFinished;
      return;
    }
    int mixed = MixRun(voice, sums, done, frames - done);
    if (mixed == 0) {
      MixOneFrame(voice, sums, done);
      mixed = 1;
    }
    done += mixed;
  }
}

// Adds the running sum of the steps to the direct sums, clips to 24 bits and keeps the top 16.
// Clipping to -8388608..8388607 and then shifting right by 8 is the same as shifting first and
// saturating to 16 bits.
template <typename Acc>
void Store(Sums<Acc>& sums, uint8_t* out) {
  using Step = typename Sums<Acc>::Step;
  const int frames = sums.frames;
  const Step* steps = sums.stepsUsed ? sums.steps : nullptr;
  Step left = 0;
  Step right = 0;
  int j = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Acc, int32_t>) {
    // Four frames at a time; the running sum goes across a vector in two steps.
    __m128i carry = _mm_setzero_si128();
    for (; j + 4 <= frames; j += 4) {
      __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(sums.direct + 2 * j));
      __m128i second = _mm_load_si128(reinterpret_cast<const __m128i*>(sums.direct + 2 * j + 4));
      if (steps != nullptr) {
        __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(steps + 2 * j));
        __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(steps + 2 * j + 4));
        // Sums within the four frames first, so that only one add waits for the last carry.
        a = _mm_add_epi32(a, _mm_slli_si128(a, 8));
        b = _mm_add_epi32(b, _mm_slli_si128(b, 8));
        b = _mm_add_epi32(b, _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 2, 3, 2)));
        a = _mm_add_epi32(a, carry);
        b = _mm_add_epi32(b, carry);
        carry = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 2, 3, 2));
        first = _mm_add_epi32(first, a);
        second = _mm_add_epi32(second, b);
      }
      const __m128i samples = _mm_packs_epi32(_mm_srai_epi32(first, 8), _mm_srai_epi32(second, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kOutputFrameBytes * static_cast<size_t>(j)),
                       samples);
    }
    left = static_cast<Step>(_mm_cvtsi128_si32(carry));
    right = static_cast<Step>(_mm_cvtsi128_si32(_mm_srli_si128(carry, 4)));
  }
#endif
  for (; j < frames; ++j) {
    if (steps != nullptr) {
      left += steps[2 * j];
      right += steps[2 * j + 1];
    }
    int16_t samples[2];
    for (int side = 0; side < 2; ++side) {
      const Step held = side == 0 ? left : right;
      Acc sum = static_cast<Acc>(static_cast<Step>(sums.direct[2 * j + side]) + held) >> 8;
      sum = sum < INT16_MIN ? INT16_MIN : sum;
      sum = sum > INT16_MAX ? INT16_MAX : sum;
      samples[side] = static_cast<int16_t>(sum);
    }
    std::memcpy(out + kOutputFrameBytes * static_cast<size_t>(j), samples, kOutputFrameBytes);
  }
}

template <typename Acc>
void MixPass(Voice* voices, int voiceCount, uint8_t* stream, int frames) {
  Sums<Acc> sums;
  for (int start = 0; start < frames; start += kChunkFrames) {
    sums.Start(std::min(kChunkFrames, frames - start));
    for (int v = 0; v < voiceCount; ++v) {
      if (voices[v].state != kChannelFinished) MixVoice(voices[v], sums, sums.frames);
    }
    Store(sums, stream + static_cast<size_t>(start) * kOutputFrameBytes);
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
      const bool wide = IsWideFormat(channel.format);
      voice.channel = &channel;
      voice.ring = channel.ring;
      voice.format = channel.format;
      voice.bytesPerFrame = channel.bytesPerFrame;
      voice.gain = wide ? channel.volume >> 8 : channel.volume;
      voice.audible = channel.format <= kLastSampleFormat && voice.gain != 0;
      const int shift = wide ? 0 : 8;
      const int32_t narrowGain = voice.gain >> shift;
      voice.narrow =
          narrowGain >= INT16_MIN && narrowGain <= INT16_MAX && (narrowGain << shift) == voice.gain;
      voice.narrowGain = static_cast<int16_t>(narrowGain);
      voice.narrowShift = shift;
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
    std::memset(stream, 0, static_cast<size_t>(frames) * kOutputFrameBytes);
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
  int frames = len / static_cast<int>(kOutputFrameBytes);
  std::memset(stream + static_cast<size_t>(frames) * kOutputFrameBytes, 0,
              static_cast<size_t>(len) % kOutputFrameBytes);
  const int32_t ringFrames = blockFrames;
  if (ringFrames <= 0) {
    std::memset(stream, 0, static_cast<size_t>(frames) * kOutputFrameBytes);
    return;
  }
  // SDL hands over exactly one block; a longer buffer is mixed as consecutive blocks.
  while (frames > 0) {
    const int n = std::min(frames, ringFrames);
    MixBlock(stream, n, ringFrames);
    stream += static_cast<size_t>(n) * kOutputFrameBytes;
    frames -= n;
  }
}
