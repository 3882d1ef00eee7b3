/*
 * Runs the plugin's mixer and a plain frame-by-frame model side by side on equal channel tables,
 * so that tests can compare output and state. MixerRig::Add fills a slot in both tables, with
 * separate rings, staging buffers and sources; Mix then runs MixerCallback on the global
 * channelTable, and ModelBlock runs ModelMix on the rig's own table. SourceFeed serves both with
 * the same frames. Each call changes channels and sources, so both sides must be mixed equally
 * often. A rig takes over channelTable and blockFrames while it lives, so only one may exist at a
 * time.
 */
#include "tests/audio/mixer_rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio_test {

// Delivers what remains of the source, unless a scripted result exists for this call. With a
// length of 3000 and requests of 2048, the first call returns 2048 and the second 952.
int32_t SourceFeed(SDL_AudioDeviceID, AudioChannel*, void* staging, int32_t frames,
                   void* userData) {
  Source& source = *static_cast<Source*>(userData);
  const size_t call = source.asked.size();
  source.asked.push_back(frames);
  const int32_t bytesPerFrame = BytesPerFrame(source.format);

  int32_t result = frames;
  if (source.length >= 0)
    result = static_cast<int32_t>(std::min<int64_t>(frames, source.length - source.delivered));
  if (call < source.results.size()) result = source.results[call];
  // A scripted result is returned unchanged but may be negative or huge; only the clamped number
  // of frames is written, so staging is not overrun.
  const int32_t written = std::clamp(result, 0, std::max(frames, 0));

  auto* out = static_cast<uint8_t*>(staging);
  for (int32_t i = 0; i < written && bytesPerFrame != 0; ++i)
    source.make(source.delivered + i, out + static_cast<size_t>(i) * bytesPerFrame);
  // The undelivered rest gets a pattern that is not silence, so a mixer that forgets to blank it
  // produces a wrong ring and output.
  for (int32_t i = written; i < frames; ++i)
    std::memset(out + static_cast<size_t>(i) * bytesPerFrame, 0x5A, bytesPerFrame);
  source.delivered += written;
  return result;
}

// Copies the whole vector for each frame, so its size must equal the frame size of the source's
// format.
std::function<void(int64_t, uint8_t*)> Constant(std::vector<uint8_t> frame) {
  return [frame](int64_t, uint8_t* out) { std::memcpy(out, frame.data(), frame.size()); };
}

std::function<void(int64_t, uint8_t*)> Ramp16(uint32_t format, int32_t base) {
  return [format, base](int64_t frame, uint8_t* out) {
    // Going through uint16_t makes the ramp wrap: 32767 is followed by -32768. The right channel
    // of format 5 is the negated value.
    auto left = static_cast<int16_t>(static_cast<uint16_t>(base + frame));
    auto right = static_cast<int16_t>(static_cast<uint16_t>(-(base + frame)));
    std::memcpy(out, &left, 2);
    if (format == 5) std::memcpy(out + 2, &right, 2);
  };
}

// A frame depends only on seed and frame number, so both sides get the same bytes however their
// requests are split. The 64-bit hash can supply up to 8 bytes per frame.
std::function<void(int64_t, uint8_t*)> Noise(uint32_t format, uint32_t seed) {
  const int32_t bytes = BytesPerFrame(format);
  return [bytes, seed](int64_t frame, uint8_t* out) {
    // A mixing hash of (seed, frame): cheap, and every frame differs.
    uint64_t x = (static_cast<uint64_t>(seed) << 32) ^ static_cast<uint64_t>(frame);
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    for (int32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(x >> (8 * i));
  };
}

int32_t BytesPerFrame(uint32_t format) {
  return format <= kLastSampleFormat ? kFormatBytesPerFrame[format] : 0;
}

// Truncates and reduces modulo 2^32 while still a double, since converting an out-of-range double
// to an integer is undefined. 4294967297.5 gives 1, and -3.2 gives 4294967293.
uint32_t ModelWhole(double position) {
  double whole = std::fmod(std::trunc(position), 4294967296.0);
  if (whole < 0) whole += 4294967296.0;
  return static_cast<uint32_t>(whole);
}

namespace {

int32_t Read16(const uint8_t* p) {
  int16_t value;
  std::memcpy(&value, p, 2);
  return value;
}

// The left and right terms of the frame at the channel's read index.
void ModelTerms(const AudioChannel& c, int64_t* left, int64_t* right) {
  const uint8_t* p = c.ring + static_cast<size_t>(c.readIndex) * c.bytesPerFrame;
  const int64_t v = c.volume;
  switch (c.format) {
    // Unsigned bytes are centred on 128: 255 at volume 65536 gives 127 * 65536 = 8323072, which
    // ModelOut turns into 32512.
    case 0:
      *left = *right = (p[0] - 128) * v;
      break;
    case 1:
      *left = (p[0] - 128) * v;
      *right = (p[1] - 128) * v;
      break;
    case 2:
      *left = *right = static_cast<int8_t>(p[0]) * v;
      break;
    case 3:
      *left = static_cast<int8_t>(p[0]) * v;
      *right = static_cast<int8_t>(p[1]) * v;
      break;
    // The volume loses its low 8 bits before the multiplication, so 16-bit and 8-bit terms share
    // one scale. At volume 65536 a sample of 1000 gives 1000 * 256 = 256000 and comes out as 1000
    // again.
    case 4:
      *left = *right = Read16(p) * (v >> 8);
      break;
    case 5:
      *left = Read16(p) * (v >> 8);
      *right = Read16(p + 2) * (v >> 8);
      break;
    default:
      *left = *right = 0;
      break;
  }
}

// Limits the sum to 24 bits signed before dropping 8 of them, so the result spans exactly -32768
// to 32767.
int16_t ModelOut(int64_t sum) {
  return static_cast<int16_t>(std::clamp<int64_t>(sum, -8388608, 8388607) >> 8);
}

}  // namespace

void ModelMix(AudioChannel* table, int32_t frames, uint8_t* stream, int len) {
  // Refill pass.
  for (int slot = 0; slot < kChannelCount; ++slot) {
    AudioChannel& c = table[slot];
    if (c.inUse != 1 || c.state != kChannelFeeding) continue;
    // This is 0 for a full ring, and the feed is still called then; the recorded requests must
    // show that call on both sides.
    const int32_t wanted = frames - c.buffered;
    // With 2048 frames, a read index of 1500 and 548 buffered, writing starts at 0 and 1500 frames
    // are wanted.
    const int32_t writeIndex = (c.buffered + c.readIndex) % frames;
    int32_t got = c.feed(c.device, &c, c.staging, wanted, c.userData);
    got = std::clamp(got, 0, wanted);
    const int32_t bpf = c.bytesPerFrame;
    // A short delivery is the last one. The rest is filled with the format's silence and counts as
    // buffered, so the channel plays it out before it finishes.
    if (got != wanted) {
      c.state = kChannelDraining;
      for (int32_t b = got * bpf; b < wanted * bpf; ++b) c.staging[b] = SilenceByte(c.format);
    }
    for (int32_t b = 0; b < wanted * bpf; ++b)
      c.ring[(writeIndex * bpf + b) % (frames * bpf)] = c.staging[b];
    c.buffered = frames;
  }

  // Silence when nothing is buffered anywhere.
  bool anyBuffered = false;
  for (int slot = 0; slot < kChannelCount; ++slot) anyBuffered |= table[slot].buffered != 0;
  // Returning here leaves states alone: a draining channel with an empty ring is not marked
  // finished in this block.
  if (!anyBuffered) {
    std::memset(stream, 0, len);
    return;
  }

  // Mix pass, frame by frame.
  for (int32_t i = 0; i < len / 4; ++i) {
    // The sums need 64 bits, because one 16-bit sample at full volume already reaches about 2^38.
    int64_t left = 0;
    int64_t right = 0;
    for (int slot = 0; slot < kChannelCount; ++slot) {
      AudioChannel& c = table[slot];
      if (c.inUse == 0 || c.state == kChannelFinished) continue;
      // The channel finishes on the visit after its last frame was used, not on the frame that
      // emptied it.
      if (c.buffered == 0) {
        c.state = kChannelFinished;
        continue;
      }
      int64_t l = 0;
      int64_t r = 0;
      ModelTerms(c, &l, &r);
      left += l;
      right += r;
      c.position += c.step;
      const uint32_t whole = ModelWhole(c.position);
      // At most one source frame is consumed per output frame, however far the position jumps.
      // From 0 with step 0.5 the positions are 0.5, 1.0, 1.5 and 2.0, so each source frame is
      // heard twice.
      if (whole != c.lastWhole) {
        ++c.readIndex;
        --c.buffered;
        if (c.readIndex == frames) c.readIndex = 0;
      }
      c.lastWhole = whole;
    }
    const int16_t out[2] = {ModelOut(left), ModelOut(right)};
    std::memcpy(stream + 4 * i, out, 4);
  }
}

MixerRig::MixerRig(int32_t frames) : frames_(frames) {
  blockFrames = frames;
  std::memset(channelTable, 0, sizeof channelTable);
}

MixerRig::~MixerRig() {
  std::memset(channelTable, 0, sizeof channelTable);
  blockFrames = 0;
}

AudioChannel& MixerRig::Add(int slot, const ChannelSetup& setup) {
  const int32_t bpf = BytesPerFrame(setup.format);
  // At least one byte is kept, so formats without frame bytes still get valid buffer pointers.
  const size_t bytes = std::max<size_t>(1, static_cast<size_t>(bpf) * frames_);
  sources_[slot] = std::make_unique<Source>(setup.source);
  modelSources_[slot] = std::make_unique<Source>(setup.source);
  sources_[slot]->format = modelSources_[slot]->format = setup.format;
  rings_[slot] = setup.ring;
  rings_[slot].resize(bytes);
  modelRings_[slot] = rings_[slot];
  stagings_[slot].assign(bytes, 0);
  modelStagings_[slot].assign(bytes, 0);

  // Stores raw pointers into the slot's vectors, which therefore must have their final size before
  // this runs.
  auto fill = [&](AudioChannel& c, std::vector<uint8_t>& ring, std::vector<uint8_t>& staging,
                  Source* source) {
    std::memset(&c, 0, sizeof c);
    c.device = 1;
    c.inUse = setup.inUse;
    c.state = setup.state;
    c.format = setup.format;
    c.frequency = static_cast<int32_t>(setup.step * 48000.0);
    c.volume = setup.volume;
    c.feed = SourceFeed;
    c.staging = staging.data();
    c.ring = ring.data();
    c.buffered = setup.buffered;
    c.readIndex = setup.readIndex;
    c.position = setup.position;
    c.step = setup.step;
    c.bytesPerFrame = bpf;
    c.userData = source;
    c.lastWhole = setup.lastWhole;
    c.ringFrames = frames_;
  };
  fill(model_[slot], modelRings_[slot], modelStagings_[slot], modelSources_[slot].get());
  fill(channelTable[slot], rings_[slot], stagings_[slot], sources_[slot].get());
  return channelTable[slot];
}

std::vector<int16_t> MixerRig::Mix() {
  // The preset samples make an output frame that the mixer skipped differ from the model, which
  // writes every frame.
  std::vector<int16_t> out(2 * static_cast<size_t>(frames_), int16_t{0x3C3C});
  MixerCallback(nullptr, reinterpret_cast<Uint8*>(out.data()), frames_ * 4);
  return out;
}

std::vector<int16_t> MixerRig::ModelBlock() {
  std::vector<int16_t> out(2 * static_cast<size_t>(frames_), int16_t{0x3C3C});
  ModelMix(model_.data(), frames_, reinterpret_cast<uint8_t*>(out.data()), frames_ * 4);
  return out;
}

}  // namespace audio_test
