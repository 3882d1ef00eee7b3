// The mixer side by side with SDL_mixer, in one run:
//  1. kernel: blocks per second of MixerCallback with eight channels (formats 0-5, steps 1.0, 0.5
//     and 0.459375, fed from memory) against what SDL_mixer does per block with eight channels:
//     fill with silence, then SDL_MixAudioFormat once per channel at full volume on data already
//     in the device format;
//  2. end to end: the real device through SDL's disk driver writing to /dev/null with no delay,
//     ours with eight channels against SDL_mixer with eight looping chunks of the same formats and
//     rates, each next to an idle device of its own kind, giving the net cost per block;
//  3. clipping: eight loud channels mixed in two channel orders, the largest sample difference.
// Each figure's two sides take turns within every benchmark iteration; the table of the benchmark
// program shows the ratio's median, minimum and maximum over the repetitions. For instruction
// counts run valgrind --tool=callgrind on tarnwick_bench --benchmark_filter=mixer_kernel.
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_channel.h"
#include "bench/support/bench_support.h"
#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"

namespace {

constexpr int kFrames = 2048;
constexpr int kBlockBytes = kFrames * 4;
constexpr int kDeviceBlocks = 100;  // blocks per timed iteration of a running device

struct ChannelConfig {
  uint32_t format;
  int32_t frequency;
};

// Formats 0-5, at 48000 (step 1.0), 24000 (0.5) and 22050 (0.459375) frames per second.
constexpr ChannelConfig kChannels[kChannelCount] = {{0, 48000}, {1, 24000}, {2, 22050}, {3, 48000},
                                                    {4, 24000}, {5, 22050}, {5, 48000}, {4, 22050}};

SDL_AudioFormat SdlFormat(uint32_t format) {
  static const SDL_AudioFormat kFormats[] = {AUDIO_U8, AUDIO_U8,     AUDIO_S8,
                                             AUDIO_S8, AUDIO_S16SYS, AUDIO_S16SYS};
  return kFormats[format];
}

int SdlChannels(uint32_t format) {
  return format % 2 == 1 ? 2 : 1;
}

// One channel's sound: a second and a half of tone and noise in the channel's own format, and the
// same converted once to the device format, as SDL_mixer keeps its chunks.
struct Sound {
  ChannelConfig config;
  int bytesPerFrame = 0;
  int64_t frames = 0;
  std::vector<uint8_t> raw;
  int64_t cursor = 0;
  std::vector<uint8_t> converted;  // 48000 Hz, 16-bit stereo, a whole number of blocks
  size_t convertedCursor = 0;
};

Sound MakeSound(ChannelConfig config, int index, double loudness) {
  Sound sound;
  sound.config = config;
  sound.bytesPerFrame = kFormatBytesPerFrame[config.format];
  sound.frames = config.frequency * 3 / 2;
  sound.raw.resize(static_cast<size_t>(sound.frames) * sound.bytesPerFrame);
  uint32_t noise = 12345u + static_cast<uint32_t>(index);
  for (int64_t i = 0; i < sound.frames; ++i) {
    for (int side = 0; side < SdlChannels(config.format); ++side) {
      noise = noise * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / config.frequency;
      double value = loudness * (0.7 * std::sin(2 * M_PI * (220.0 + 110.0 * index + side) * t) +
                                 0.3 * ((noise >> 8) / 8388608.0 - 1.0));
      value = std::clamp(value, -1.0, 1.0);
      uint8_t* out = sound.raw.data() + i * sound.bytesPerFrame;
      if (config.format <= 1) {
        out[side] = static_cast<uint8_t>(std::lround(value * 127.0) + 128);
      } else if (config.format <= 3) {
        out[side] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(value * 127.0)));
      } else {
        const int16_t sample = static_cast<int16_t>(std::lround(value * 32767.0));
        std::memcpy(out + 2 * side, &sample, 2);
      }
    }
  }

  SDL_AudioCVT cvt;
  SDL_BuildAudioCVT(&cvt, SdlFormat(config.format), static_cast<Uint8>(SdlChannels(config.format)),
                    config.frequency, AUDIO_S16SYS, 2, 48000);
  cvt.len = static_cast<int>(sound.raw.size());
  std::vector<uint8_t> work(static_cast<size_t>(cvt.len) * cvt.len_mult);
  std::memcpy(work.data(), sound.raw.data(), sound.raw.size());
  cvt.buf = work.data();
  if (cvt.needed)
    SDL_ConvertAudio(&cvt);
  else
    cvt.len_cvt = cvt.len;
  const size_t bytes = static_cast<size_t>(cvt.len_cvt) / kBlockBytes * kBlockBytes;
  sound.converted.assign(work.begin(), work.begin() + static_cast<ptrdiff_t>(bytes));
  return sound;
}

// The eight channels' sounds, made once (converting is slow) and copied with fresh cursors.
std::vector<Sound> MakeSounds() {
  static const std::vector<Sound> sounds = [] {
    std::vector<Sound> made;
    for (int i = 0; i < kChannelCount; ++i) made.push_back(MakeSound(kChannels[i], i, 0.3));
    return made;
  }();
  return sounds;
}

// The host feed: the channel's sound from memory, looping.
int32_t LoopFeed(SDL_AudioDeviceID, AudioChannel*, void* staging, int32_t frames, void* userData) {
  Sound& sound = *static_cast<Sound*>(userData);
  auto* out = static_cast<uint8_t*>(staging);
  int64_t left = frames;
  while (left > 0) {
    const int64_t n = std::min(left, sound.frames - sound.cursor);
    std::memcpy(out, sound.raw.data() + sound.cursor * sound.bytesPerFrame,
                static_cast<size_t>(n) * sound.bytesPerFrame);
    out += n * sound.bytesPerFrame;
    left -= n;
    sound.cursor = (sound.cursor + n) % sound.frames;
  }
  return frames;
}

// The next block of a converted sound, looping, as SDL_mixer walks its chunks.
const uint8_t* NextConvertedBlock(Sound& sound) {
  const uint8_t* block = sound.converted.data() + sound.convertedCursor;
  sound.convertedCursor = (sound.convertedCursor + kBlockBytes) % sound.converted.size();
  return block;
}

std::vector<AudioChannel*> AllocChannels(SDL_AudioDeviceID device, std::vector<Sound>& sounds,
                                         AudioFeedFunc firstFeed = LoopFeed) {
  std::vector<AudioChannel*> channels;
  for (size_t i = 0; i < sounds.size(); ++i) {
    channels.push_back(AllocAudioChannel(device, sounds[i].config.format,
                                         sounds[i].config.frequency, 64,
                                         i == 0 ? firstFeed : LoopFeed, nullptr, &sounds[i]));
    if (channels.back() == nullptr) std::abort();
  }
  return channels;
}

void FreeChannels(SDL_AudioDeviceID device, const std::vector<AudioChannel*>& channels) {
  for (AudioChannel* channel : channels) FreeAudioChannel(device, channel);
  std::memset(channelTable, 0, sizeof channelTable);
}

// ---- 1. Kernel -------------------------------------------------------------------------------

constexpr int kKernelBlocksPerStep = 16;

void Kernel(benchmark::State& state) {
  bench::Session session(state, bench::AudioOptions());
  if (!session.ok()) return;
  blockFrames = kFrames;
  std::vector<Sound> oursSounds = MakeSounds();
  std::vector<Sound> peerSounds = MakeSounds();
  std::vector<AudioChannel*> channels = AllocChannels(0, oursSounds);
  std::vector<uint8_t> oursOut(kBlockBytes);
  std::vector<uint8_t> peerOut(kBlockBytes);
  bench::PairClock clock;
  for (auto _ : state) {
    clock.Step(
        state,
        [&] {
          for (int block = 0; block < kKernelBlocksPerStep; ++block) {
            MixerCallback(nullptr, oursOut.data(), kBlockBytes);
            benchmark::DoNotOptimize(oursOut.data());
            benchmark::ClobberMemory();
          }
        },
        [&] {
          for (int block = 0; block < kKernelBlocksPerStep; ++block) {
            std::memset(peerOut.data(), 0, kBlockBytes);
            for (Sound& sound : peerSounds)
              SDL_MixAudioFormat(peerOut.data(), NextConvertedBlock(sound), AUDIO_S16SYS,
                                 kBlockBytes, SDL_MIX_MAXVOLUME);
            benchmark::DoNotOptimize(peerOut.data());
            benchmark::ClobberMemory();
          }
        });
  }
  clock.Report(state, kKernelBlocksPerStep);
  FreeChannels(0, channels);
}

// ---- 2. The device end to end ----------------------------------------------------------------

// Times blocks on the audio thread: after `skip` blocks it reads the audio thread's CPU clock and
// the wall clock, and again `blocks` blocks later, then wakes the timing thread. The audio
// thread's CPU time is what a device costs per block (mixing, the driver's own work), whatever
// else runs on the machine; the wall time also holds the moments the thread waited for a core.
struct BlockGate {
  std::atomic<bool> armed{false};
  std::atomic<int64_t> skip{0};
  std::atomic<int64_t> left{0};
  double startSeconds = 0;
  double stopSeconds = 0;
  std::chrono::steady_clock::time_point startWall;
  std::chrono::steady_clock::time_point stopWall;
  std::mutex mutex;
  std::condition_variable done;

  // Called once per block, on the audio thread.
  void Tick() {
    if (!armed.load(std::memory_order_acquire)) return;
    int64_t skipping = skip.load(std::memory_order_relaxed);
    if (skipping > 0) {
      skip.store(skipping - 1, std::memory_order_relaxed);
      if (skipping == 1) {
        startSeconds = bench::ThreadSeconds();
        startWall = std::chrono::steady_clock::now();
      }
      return;
    }
    int64_t remaining = left.load(std::memory_order_relaxed) - 1;
    left.store(remaining, std::memory_order_relaxed);
    if (remaining > 0) return;
    stopSeconds = bench::ThreadSeconds();
    stopWall = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex);
      armed.store(false, std::memory_order_release);
    }
    done.notify_one();
  }

  // CPU seconds of the audio thread for `blocks` blocks, after 10 blocks to let it settle.
  // The wall seconds of the same blocks are added to `wall`.
  double Measure(int64_t blocks, double* wall) {
    skip.store(10, std::memory_order_relaxed);
    left.store(blocks, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(mutex);
    armed.store(true, std::memory_order_release);
    done.wait(lock, [&] { return !armed.load(std::memory_order_acquire); });
    *wall += std::chrono::duration<double>(stopWall - startWall).count();
    return stopSeconds - startSeconds;
  }
};

BlockGate gate;

int32_t CountingFeed(SDL_AudioDeviceID device, AudioChannel* channel, void* staging, int32_t frames,
                     void* userData) {
  gate.Tick();
  return LoopFeed(device, channel, staging, frames, userData);
}

// Our device with eight channels; channel 0 counts the blocks (every block calls each fed
// channel's feed once).
double DeviceOurs(std::vector<Sound>& sounds, double* wall) {
  const SDL_AudioDeviceID device = OpenAudio();
  if (device == 0) return -1;
  std::vector<AudioChannel*> channels = AllocChannels(device, sounds, CountingFeed);
  double seconds = gate.Measure(kDeviceBlocks, wall);
  CloseAudio(device);
  FreeChannels(device, channels);
  return seconds;
}

// An idle device of the same kind: our mixer with no channel, as a plain SDL device.
void IdleCallback(void* userdata, Uint8* stream, int len) {
  MixerCallback(userdata, stream, len);
  gate.Tick();
}

double DeviceOursIdle(double* wall) {
  SDL_AudioSpec desired{};
  desired.freq = 48000;
  desired.format = AUDIO_S16SYS;
  desired.channels = 2;
  desired.samples = kFrames;
  desired.callback = IdleCallback;
  SDL_AudioSpec granted{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &desired, &granted, 0);
  if (device == 0) return -1;
  blockFrames = granted.samples;
  SDL_PauseAudioDevice(device, 0);
  double seconds = gate.Measure(kDeviceBlocks, wall);
  SDL_CloseAudioDevice(device);
  return seconds;
}

void PostMixTick(void*, Uint8*, int) {
  gate.Tick();
}

// SDL_mixer with eight looping chunks of the same sounds, or with none.
double DeviceSdlMixer(std::vector<Sound>& sounds, bool playing, double* wall) {
  if (Mix_OpenAudioDevice(48000, AUDIO_S16SYS, 2, kFrames, nullptr, 0) != 0) return -1;
  Mix_AllocateChannels(kChannelCount);
  std::vector<Mix_Chunk*> chunks;
  if (playing) {
    for (int i = 0; i < kChannelCount; ++i) {
      chunks.push_back(Mix_QuickLoad_RAW(sounds[i].converted.data(),
                                         static_cast<Uint32>(sounds[i].converted.size())));
      Mix_PlayChannel(i, chunks.back(), -1);
    }
  }
  Mix_SetPostMix(PostMixTick, nullptr);
  double seconds = gate.Measure(kDeviceBlocks, wall);
  Mix_CloseAudio();
  for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
  return seconds;
}

// Each iteration runs the four devices in turn (the first one moving on by one every iteration),
// each for kDeviceBlocks blocks. The net cost per block is a busy device's less an idle one's of
// the same kind; the counters "ours" and "peer" are the inverse, net blocks per second, so that
// their ratio is SDL_mixer's net cost over ours.
void Device(benchmark::State& state) {
  bench::Session session(state, bench::AudioOptions());
  if (!session.ok()) return;
  std::vector<Sound> sounds = MakeSounds();
  double total[4] = {0, 0, 0, 0};  // ours, ours idle, SDL_mixer, SDL_mixer idle
  double wall[4] = {0, 0, 0, 0};
  int64_t step = 0;
  for (auto _ : state) {
    double seconds[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      int which = static_cast<int>((k + step) % 4);
      switch (which) {
        case 0:
          seconds[0] = DeviceOurs(sounds, &wall[0]);
          break;
        case 1:
          seconds[1] = DeviceOursIdle(&wall[1]);
          break;
        case 2:
          seconds[2] = DeviceSdlMixer(sounds, true, &wall[2]);
          break;
        default:
          seconds[3] = DeviceSdlMixer(sounds, false, &wall[3]);
          break;
      }
    }
    ++step;
    for (double s : seconds)
      if (s < 0) return state.SkipWithError(SDL_GetError());
    for (int k = 0; k < 4; ++k) total[k] += seconds[k];
    state.SetIterationTime(seconds[0] + seconds[1] + seconds[2] + seconds[3]);
  }
  const double blocks = double(kDeviceBlocks) * static_cast<double>(state.iterations());
  const double oursNet = (total[0] - total[1]) / blocks;
  const double peerNet = (total[2] - total[3]) / blocks;
  state.counters["ours"] = oursNet > 0 ? 1.0 / oursNet : 0.0;
  state.counters["peer"] = peerNet > 0 ? 1.0 / peerNet : 0.0;
  state.counters["ours_us"] = oursNet * 1e6;
  state.counters["peer_us"] = peerNet * 1e6;
  const double oursNetWall = (wall[0] - wall[1]) / blocks;
  const double peerNetWall = (wall[2] - wall[3]) / blocks;
  state.counters["ours_wall"] = oursNetWall > 0 ? 1.0 / oursNetWall : 0.0;
  state.counters["peer_wall"] = peerNetWall > 0 ? 1.0 / peerNetWall : 0.0;
  state.counters["ours_busy"] = blocks / total[0];
  state.counters["ours_idle"] = blocks / total[1];
  state.counters["peer_busy"] = blocks / total[2];
  state.counters["peer_idle"] = blocks / total[3];
}

// ---- 3. Clipping order -----------------------------------------------------------------------

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int largest = 0;
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    int16_t x;
    int16_t y;
    std::memcpy(&x, a.data() + i, 2);
    std::memcpy(&y, b.data() + i, 2);
    largest = std::max(largest, std::abs(x - y));
  }
  return largest;
}

// Eight loud 16-bit stereo channels at 48000 Hz, the same data for both mixers.
void ClippingOrder(int* ours, int* peer) {
  static const std::vector<Sound> sounds = [] {
    std::vector<Sound> made;
    for (int i = 0; i < kChannelCount; ++i) made.push_back(MakeSound({5, 48000}, i, 0.9));
    return made;
  }();
  auto order = [](int pass, int i) { return pass == 0 ? i : kChannelCount - 1 - i; };

  std::vector<uint8_t> mixed[2];
  blockFrames = kFrames;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Sound> ordered;
    for (int i = 0; i < kChannelCount; ++i) ordered.push_back(sounds[order(pass, i)]);
    std::vector<AudioChannel*> channels = AllocChannels(0, ordered);
    mixed[pass].resize(kBlockBytes);
    MixerCallback(nullptr, mixed[pass].data(), kBlockBytes);
    FreeChannels(0, channels);
  }
  *ours = MaxDifference(mixed[0], mixed[1]);

  for (int pass = 0; pass < 2; ++pass) {
    mixed[pass].assign(kBlockBytes, 0);
    for (int i = 0; i < kChannelCount; ++i)
      SDL_MixAudioFormat(mixed[pass].data(), sounds[order(pass, i)].raw.data(), AUDIO_S16SYS,
                         kBlockBytes, SDL_MIX_MAXVOLUME);
  }
  *peer = MaxDifference(mixed[0], mixed[1]);
}

void Clipping(benchmark::State& state) {
  bench::Session session(state, bench::AudioOptions());
  if (!session.ok()) return;
  int ours = 0;
  int peer = 0;
  for (auto _ : state) state.SetIterationTime(bench::Time([&] { ClippingOrder(&ours, &peer); }));
  state.counters["ours"] = ours;
  state.counters["peer"] = peer;
}

const bool registered =
    bench::AddFigure({.id = "1a",
                      .title = "Mixer kernel, 2048-frame blocks of 8 channels (formats 0-5, steps "
                               "1.0, 0.5, 0.459375) vs silence + SDL_MixAudioFormat per channel",
                      .benchmark = "mixer_kernel",
                      .unit = "blocks/s",
                      .target = 5,
                      .peerName = "SDL_mixer's way"},
                     Kernel) &&
    bench::AddFigure({.id = "1b",
                      .title = "Mixer end to end, disk driver to /dev/null without delay: net "
                               "cost per block over an idle device, as net blocks per second of "
                               "the audio thread (ratio = SDL_mixer's net cost / ours)",
                      .benchmark = "mixer_device",
                      .unit = "net blocks/s",
                      .target = 3,
                      .peerName = "SDL_mixer"},
                     Device) &&
    bench::AddFigure({.id = "1b'",
                      .title = "The same devices by wall time on the audio thread (includes the "
                               "moments it waits for a core; ratio = SDL_mixer's net / ours)",
                      .benchmark = "mixer_device",
                      .unit = "net blocks/s",
                      .target = 3,
                      .oursCounter = "ours_wall",
                      .peerCounter = "peer_wall",
                      .peerName = "SDL_mixer"}) &&
    bench::AddFigure({.id = "1c",
                      .title = "Clipping: 8 loud channels mixed in two channel orders, largest "
                               "sample difference (ours; the peer column is SDL_MixAudioFormat's)",
                      .benchmark = "mixer_clipping_order",
                      .unit = "sample steps",
                      .target = 0,
                      .kind = bench::FigureKind::kAtMost,
                      .peerName = "SDL_mixer's way"},
                     Clipping, 1);

}  // namespace
