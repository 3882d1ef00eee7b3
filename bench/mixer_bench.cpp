// The mixer side by side with SDL_mixer, in one run:
//  1. kernel: blocks per second of MixerCallback with eight channels (formats 0-5, steps 1.0, 0.5
//     and 0.459375, fed from memory) against what SDL_mixer does per block with eight channels:
//     fill with silence, then SDL_MixAudioFormat once per channel at full volume on data already
//     in the device format;
//  2. end to end: the real device through SDL's disk driver writing to /dev/null with no delay,
//     ours with eight channels against SDL_mixer with eight looping chunks of the same formats and
//     rates, each next to an idle device of its own kind, giving the net cost per block;
//  3. clipping: eight loud channels mixed in two channel orders, the largest sample difference.
// Each timing is the median of several repetitions; the summary prints ours, the peer's and the
// ratio.
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_channel.h"
#include "host/services.h"
#include "plugin/entry_points.h"
#include "plugin/plugin_info.h"

namespace {

constexpr int kFrames = 2048;
constexpr int kBlockBytes = kFrames * 4;
constexpr int kRepetitions = 7;
constexpr int kDeviceRepetitions = 5;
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

PluginInfo pluginInfoRecord;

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

void KernelOurs(benchmark::State& state) {
  blockFrames = kFrames;
  std::vector<Sound> sounds = MakeSounds();
  std::vector<AudioChannel*> channels = AllocChannels(0, sounds);
  std::vector<uint8_t> out(kBlockBytes);
  for (auto _ : state) {
    MixerCallback(nullptr, out.data(), kBlockBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  FreeChannels(0, channels);
}

void KernelSdlMixer(benchmark::State& state) {
  std::vector<Sound> sounds = MakeSounds();
  std::vector<uint8_t> out(kBlockBytes);
  for (auto _ : state) {
    std::memset(out.data(), 0, kBlockBytes);
    for (Sound& sound : sounds)
      SDL_MixAudioFormat(out.data(), NextConvertedBlock(sound), AUDIO_S16SYS, kBlockBytes,
                         SDL_MIX_MAXVOLUME);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// For instruction counts (valgrind --tool=callgrind --toggle-collect='*KernelLoop*'):
// mixer_bench --kernel-only=ours|sdl_mixer runs 1000 kernel blocks and nothing else.
__attribute__((noinline)) void KernelLoop(bool ours, std::vector<Sound>& sounds, uint8_t* out,
                                          int blocks) {
  for (int block = 0; block < blocks; ++block) {
    if (ours) {
      MixerCallback(nullptr, out, kBlockBytes);
    } else {
      std::memset(out, 0, kBlockBytes);
      for (Sound& sound : sounds)
        SDL_MixAudioFormat(out, NextConvertedBlock(sound), AUDIO_S16SYS, kBlockBytes,
                           SDL_MIX_MAXVOLUME);
    }
    benchmark::DoNotOptimize(out);
  }
}

int KernelOnly(const std::string& which) {
  constexpr int kBlocks = 1000;
  blockFrames = kFrames;
  std::vector<Sound> sounds = MakeSounds();
  std::vector<AudioChannel*> channels = AllocChannels(0, sounds);
  std::vector<uint8_t> out(kBlockBytes);
  KernelLoop(which == "ours", sounds, out.data(), kBlocks);
  FreeChannels(0, channels);
  std::printf("%d blocks of kernel/%s\n", kBlocks, which.c_str());
  return 0;
}

// ---- 2. The device end to end ----------------------------------------------------------------

// Counts blocks on the audio thread and wakes the timing thread once enough have passed.
struct BlockGate {
  std::atomic<int64_t> count{0};
  std::atomic<int64_t> target{INT64_MAX};
  std::mutex mutex;
  std::condition_variable reached;

  void Tick() {
    const int64_t now = count.fetch_add(1, std::memory_order_relaxed) + 1;
    if (now >= target.load(std::memory_order_relaxed)) {
      std::lock_guard<std::mutex> lock(mutex);
      reached.notify_one();
    }
  }
  // Seconds taken by the next `blocks` blocks.
  double Time(int64_t blocks) {
    std::unique_lock<std::mutex> lock(mutex);
    const int64_t goal = count.load() + blocks;
    const auto start = std::chrono::steady_clock::now();
    target.store(goal);
    reached.wait(lock, [&] { return count.load() >= goal; });
    target.store(INT64_MAX);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

BlockGate gate;

void TimeDevice(benchmark::State& state) {
  // Let the device settle before the first measurement.
  gate.Time(10);
  for (auto _ : state) state.SetIterationTime(gate.Time(kDeviceBlocks));
}

int32_t CountingFeed(SDL_AudioDeviceID device, AudioChannel* channel, void* staging, int32_t frames,
                     void* userData) {
  gate.Tick();
  return LoopFeed(device, channel, staging, frames, userData);
}

void DeviceOurs(benchmark::State& state) {
  std::vector<Sound> sounds = MakeSounds();
  const SDL_AudioDeviceID device = OpenAudio();
  if (device == 0) return state.SkipWithError(SDL_GetError());
  // Channel 0 counts the blocks: every block calls each fed channel's feed once.
  std::vector<AudioChannel*> channels = AllocChannels(device, sounds, CountingFeed);
  TimeDevice(state);
  CloseAudio(device);
  FreeChannels(device, channels);
}

// An idle device of the same kind: our mixer with no channel, as a plain SDL device.
void IdleCallback(void* userdata, Uint8* stream, int len) {
  MixerCallback(userdata, stream, len);
  gate.Tick();
}

void DeviceOursIdle(benchmark::State& state) {
  SDL_AudioSpec desired{};
  desired.freq = 48000;
  desired.format = AUDIO_S16SYS;
  desired.channels = 2;
  desired.samples = kFrames;
  desired.callback = IdleCallback;
  SDL_AudioSpec granted{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &desired, &granted, 0);
  if (device == 0) return state.SkipWithError(SDL_GetError());
  blockFrames = granted.samples;
  SDL_PauseAudioDevice(device, 0);
  TimeDevice(state);
  SDL_CloseAudioDevice(device);
}

void PostMixTick(void*, Uint8*, int) {
  gate.Tick();
}

void DeviceSdlMixer(benchmark::State& state, bool playing) {
  if (Mix_OpenAudioDevice(48000, AUDIO_S16SYS, 2, kFrames, nullptr, 0) != 0)
    return state.SkipWithError(Mix_GetError());
  Mix_AllocateChannels(kChannelCount);
  std::vector<Sound> sounds = MakeSounds();
  std::vector<Mix_Chunk*> chunks;
  if (playing) {
    for (int i = 0; i < kChannelCount; ++i) {
      chunks.push_back(Mix_QuickLoad_RAW(sounds[i].converted.data(),
                                         static_cast<Uint32>(sounds[i].converted.size())));
      Mix_PlayChannel(i, chunks.back(), -1);
    }
  }
  Mix_SetPostMix(PostMixTick, nullptr);
  TimeDevice(state);
  Mix_CloseAudio();
  for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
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
  std::vector<Sound> sounds;
  for (int i = 0; i < kChannelCount; ++i) sounds.push_back(MakeSound({5, 48000}, i, 0.9));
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

// ---- Summary ---------------------------------------------------------------------------------

// Keeps the median, minimum and maximum seconds per iteration of every benchmark: processor time
// for the kernels (other work on the machine does not count against them), wall time for the
// devices, whose audio thread does the work.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double median = 0;
    double min = 0;
    double max = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate) continue;
      const bool kernel = run.run_name.function_name.rfind("kernel/", 0) == 0;
      const double seconds = (kernel ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime()) /
                             benchmark::GetTimeUnitMultiplier(run.time_unit);
      Figures& figures = figures_[run.run_name.function_name];
      if (run.aggregate_name == "median") figures.median = seconds;
      if (run.aggregate_name == "min") figures.min = seconds;
      if (run.aggregate_name == "max") figures.max = seconds;
    }
  }
  Figures Get(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? Figures{} : it->second;
  }

 private:
  std::map<std::string, Figures> figures_;
};

void PrintSummary(const SummaryReporter& reporter, int clipOurs, int clipPeer) {
  // Blocks per second from seconds per block: the fastest repetition gives the highest rate.
  auto rate = [](double secondsPerBlock) {
    return secondsPerBlock > 0 ? 1.0 / secondsPerBlock : 0;
  };
  const auto kernelOurs = reporter.Get("kernel/ours");
  const auto kernelPeer = reporter.Get("kernel/sdl_mixer");
  std::printf("\nMixer figures (median of %d repetitions; range min-max in brackets)\n",
              kRepetitions);
  std::printf("1. Kernel, one 2048-frame block of 8 channels (processor time):\n");
  std::printf("   ours       %10.0f blocks/s  [%.0f-%.0f]\n", rate(kernelOurs.median),
              rate(kernelOurs.max), rate(kernelOurs.min));
  std::printf("   SDL_mixer  %10.0f blocks/s  [%.0f-%.0f]\n", rate(kernelPeer.median),
              rate(kernelPeer.max), rate(kernelPeer.min));
  std::printf("   ratio      %10.2f  (target >= 5)\n", kernelPeer.median / kernelOurs.median);

  const double n = kDeviceBlocks;
  const auto ours = reporter.Get("device/ours");
  const auto oursIdle = reporter.Get("device/ours_idle");
  const auto peer = reporter.Get("device/sdl_mixer");
  const auto peerIdle = reporter.Get("device/sdl_mixer_idle");
  const double oursNet = (ours.median - oursIdle.median) / n;
  const double peerNet = (peer.median - peerIdle.median) / n;
  std::printf("2. Device end to end, disk driver to /dev/null, no delay (median of %d):\n",
              kDeviceRepetitions);
  std::printf("   ours       %10.0f blocks/s busy, %10.0f idle, net %8.2f us per block\n",
              rate(ours.median / n), rate(oursIdle.median / n), oursNet * 1e6);
  std::printf("   SDL_mixer  %10.0f blocks/s busy, %10.0f idle, net %8.2f us per block\n",
              rate(peer.median / n), rate(peerIdle.median / n), peerNet * 1e6);
  std::printf("   ratio of net costs, SDL_mixer / ours: %.2f  (target >= 3)\n", peerNet / oursNet);
  std::printf("3. Clipping, 8 loud channels in two orders, largest sample difference:\n");
  std::printf("   ours %d (target 0), SDL_mixer %d\n", clipOurs, clipPeer);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);

  // The disk driver announces itself on every open; keep the report readable.
  SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);

  // The plug-in as the host starts it: its memory comes from the stand-in host.
  pluginInfoRecord.hostVersion = 8;
  if (InitPlugin(&pluginInfoRecord, host::Api()) != 1) return 1;
  if (RequirePlugin(nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "RequirePlugin failed: %s\n", SDL_GetError());
    return 1;
  }

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--kernel-only=", 0) == 0) return KernelOnly(arg.substr(14));
  }

  auto addStats = [](benchmark::internal::Benchmark* b, int repetitions) {
    b->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
          return *std::max_element(v.begin(), v.end());
        });
  };
  addStats(benchmark::RegisterBenchmark("kernel/ours", KernelOurs), kRepetitions);
  addStats(benchmark::RegisterBenchmark("kernel/sdl_mixer", KernelSdlMixer), kRepetitions);
  for (auto* b : {benchmark::RegisterBenchmark("device/ours", DeviceOurs),
                  benchmark::RegisterBenchmark("device/ours_idle", DeviceOursIdle),
                  benchmark::RegisterBenchmark("device/sdl_mixer", DeviceSdlMixer, true),
                  benchmark::RegisterBenchmark("device/sdl_mixer_idle", DeviceSdlMixer, false)}) {
    addStats(b->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3), kDeviceRepetitions);
  }

  // Repetitions of ours and of the peer's take turns, so that a change in the machine's load
  // falls on both.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int argCount = static_cast<int>(args.size());
  benchmark::Initialize(&argCount, args.data());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  int clipOurs = 0;
  int clipPeer = 0;
  ClippingOrder(&clipOurs, &clipPeer);
  PrintSummary(reporter, clipOurs, clipPeer);

  benchmark::Shutdown();
  ClosePlugin();
  return 0;
}
