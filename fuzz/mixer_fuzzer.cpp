// The mixer called directly on the channel table, as SDL's audio thread calls it: channels of
// every sample format code (above 5 included) with random frequencies (negative, zero, far above
// the output rate), volumes, positions reached after long runs, read indexes and buffered counts;
// feeds that return negative, short, exact and oversized counts, and feeds that free or change
// channels from inside the mixer; block sizes that change under allocated channels; output
// buffers of any length.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio_channel.h"
#include "fuzz/fuzz_support.h"
#include "plugin/entry_points.h"

namespace {

// What one feed call does, taken in turn from the input.
struct FeedPlan {
  std::vector<int32_t> results;
  std::vector<uint8_t> actions;  // 0 nothing, 1 free own channel, 2 free another, 3 new volume
  size_t next = 0;
  uint8_t fill = 0;
};

FeedPlan plan;

int32_t Feed(SDL_AudioDeviceID device, AudioChannel* channel, void* staging, int32_t frames,
             void* userData) {
  size_t turn = plan.next++;
  int32_t result = plan.results.empty() ? frames : plan.results[turn % plan.results.size()];
  // A feed writes at most the frames wanted.
  int32_t written = std::min(std::max(result, 0), std::max(frames, 0));
  std::memset(staging, plan.fill + static_cast<int>(turn),
              static_cast<size_t>(written) * channel->bytesPerFrame);
  uint8_t action = plan.actions.empty() ? 0 : plan.actions[turn % plan.actions.size()];
  switch (action % 4) {
    case 1:
      FreeAudioChannel(device, channel);
      break;
    case 2:
      FreeAudioChannel(device,
                       &channelTable[reinterpret_cast<uintptr_t>(userData) % kChannelCount]);
      break;
    case 3: {
      const TagItem tags[] = {{1, static_cast<uintptr_t>(static_cast<uint32_t>(result))}, {0, 0}};
      SetChannelAttributes(device, channel, tags);
      break;
    }
    default:
      break;
  }
  return result;
}

// A position a channel reaches: finite, with the sign of its step, possibly after a long run.
double PickPosition(FuzzedDataProvider& in, double step) {
  double position = 0.0;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      break;
    case 1:
      position = step * in.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 40);
      break;
    case 2:
      position = std::ldexp(in.ConsumeFloatingPointInRange<double>(0.0, 1.0),
                            in.ConsumeIntegralInRange<int>(-60, 62));
      if (step < 0.0) position = -position;
      break;
    default:
      position = in.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 33) + 0.5;
      if (step < 0.0) position = -position;
      break;
  }
  return std::isfinite(position) ? position : 0.0;
}

uint32_t WholeOf(double position) {
  if (std::fabs(position) < 0x1p63) return static_cast<uint32_t>(static_cast<int64_t>(position));
  return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(position, 0x1p32)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartPlugin();
  fuzz::HostMark mark = fuzz::MarkHost();
  FuzzedDataProvider in(data, size);

  blockFrames = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(1, 64)
                                 : in.ConsumeIntegralInRange<int32_t>(1, 2048);
  plan = FeedPlan{};
  plan.fill = in.ConsumeIntegral<uint8_t>();
  size_t results = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < results; ++i)
    plan.results.push_back(in.ConsumeBool() ? fuzz::PickInt(in, -4, blockFrames + 4)
                                            : in.ConsumeIntegral<int32_t>());
  size_t actions = in.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t i = 0; i < actions; ++i) plan.actions.push_back(in.ConsumeIntegral<uint8_t>());

  int channels = in.ConsumeIntegralInRange<int>(0, kChannelCount);
  for (int i = 0; i < channels; ++i) {
    uint32_t format = in.ConsumeIntegralInRange<uint32_t>(0, 7);
    int32_t frequency =
        in.ConsumeBool()
            ? in.PickValueInArray({48000, 44100, 22050, 24000, 96000, 0, 11025, 1, -48000})
            : in.ConsumeIntegral<int32_t>();
    int32_t volume = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-1, 128)
                                      : in.ConsumeIntegral<int32_t>();
    AudioChannel* channel = AllocAudioChannel(
        0, format, frequency, volume, in.ConsumeIntegralInRange<int>(0, 7) != 0 ? &Feed : nullptr,
        nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(i + 3)));
    if (channel == nullptr) continue;
    fuzz::Require(format <= kLastSampleFormat, "a channel of an unknown format was made");
    // Where a long-playing channel may stand.
    if (in.ConsumeBool()) {
      channel->position = PickPosition(in, channel->step);
      channel->lastWhole = WholeOf(channel->position) - in.ConsumeIntegralInRange<uint32_t>(0, 1);
      channel->readIndex = in.ConsumeIntegralInRange<int32_t>(0, blockFrames - 1);
      channel->buffered = in.ConsumeIntegralInRange<int32_t>(0, blockFrames);
      channel->state = in.ConsumeIntegralInRange<int32_t>(0, 2);
      for (int32_t f = 0; f < blockFrames * channel->bytesPerFrame; ++f)
        channel->ring[f] = static_cast<uint8_t>(f * 37 + i);
    }
  }
  // The block size may change under the channels already made.
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
    blockFrames = in.ConsumeIntegralInRange<int32_t>(0, 96);

  std::vector<uint8_t> stream;
  int calls = in.ConsumeIntegralInRange<int>(1, 6);
  for (int c = 0; c < calls; ++c) {
    int len =
        in.ConsumeBool() ? blockFrames * 4 : in.ConsumeIntegralInRange<int>(-4, 3 * 4 * 2048 + 3);
    stream.assign(static_cast<size_t>(std::max(len, 1)), 0xA5);
    MixerCallback(nullptr, stream.data(), len);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      const TagItem tags[] = {{1, static_cast<uintptr_t>(in.ConsumeIntegral<uint32_t>())}, {0, 0}};
      SetChannelAttributes(0, &channelTable[in.ConsumeIntegralInRange<int>(0, 7)], tags);
    }
  }
  // Nothing allocated: silence.
  bool anyInUse = false;
  for (const AudioChannel& channel : channelTable) anyInUse |= channel.inUse != 0;
  if (!anyInUse && blockFrames > 0) {
    stream.assign(static_cast<size_t>(blockFrames) * 4, 0xA5);
    MixerCallback(nullptr, stream.data(), blockFrames * 4);
    for (uint8_t byte : stream) fuzz::Require(byte == 0, "no channel, yet the block is not silent");
  }

  for (AudioChannel& channel : channelTable) FreeAudioChannel(0, &channel);
  fuzz::CheckHost(mark);
  return 0;
}
