// The mixer against the frame-by-frame model on random channel tables: every output bit and every
// channel field must agree, for all formats, steps, volumes, positions and feed results.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "audio/audio_channel.h"
#include "tests/audio/mixer_rig.h"

namespace {

using audio_test::ChannelSetup;
using audio_test::MixerRig;

// Besides ordinary rates the list has a step of 0, which never leaves its source frame, negative
// steps, which move the position backwards, and a huge one that jumps over thousands of whole
// numbers at once.
double PickStep(std::mt19937& random) {
  static const double kSteps[] = {1.0,
                                  0.5,
                                  2.0,
                                  0.0,
                                  22050 / 48000.0,
                                  11025 / 48000.0,
                                  44100 / 48000.0,
                                  8000 / 48000.0,
                                  32000 / 48000.0,
                                  96000 / 48000.0,
                                  1 / 48000.0,
                                  47999 / 48000.0,
                                  48001 / 48000.0,
                                  7.3,
                                  44739.2425,
                                  0.25,
                                  0.75,
                                  1.5,
                                  -0.5,
                                  -22050 / 48000.0,
                                  -1.0};
  constexpr size_t kCount = sizeof kSteps / sizeof kSteps[0];
  // One draw in four uses a random whole frequency from 1 to 200000, so steps reach about 4.17.
  if (random() % 4 == 0) return std::uniform_int_distribution<int32_t>(1, 200000)(random) / 48000.0;
  return kSteps[random() % kCount];
}

// The positions gather where the whole part is easy to get wrong: at the 32-bit wrap, near powers
// of two, at coarse spacing and below zero.
double PickPosition(std::mt19937& random) {
  switch (random() % 9) {
    case 0:
    case 1:
      return 0.0;
    case 2:
      return std::uniform_real_distribution<double>(0.0, 100.0)(random);
    case 3:  // just below 2^32
      // The whole part is kept modulo 2^32, so 4294967295.5 plus a step of 0.5 must go to 0.
      return 4294967296.0 - std::uniform_real_distribution<double>(0.0, 3000.0)(random);
    case 4:  // just below a power of two
      return std::ldexp(1.0, static_cast<int>(random() % 52)) -
             std::uniform_real_distribution<double>(0.0, 2.0)(random);
    case 5:  // where the spacing of doubles is coarse
      // From 2^53 on, neighbouring doubles are 2 apart, so adding 0.5 there changes nothing and
      // the channel stays on its frame.
      return std::ldexp(1.0, 50 + static_cast<int>(random() % 6)) +
             static_cast<double>(random() % 4096);
    case 6:
      // Truncation goes towards zero: -0.5 and 0.5 both have the whole part 0, so crossing zero
      // does not advance the channel.
      return -std::uniform_real_distribution<double>(0.0, 50.0)(random);
    case 7:
      return static_cast<double>(random());
    default:
      return std::uniform_real_distribution<double>(0.0, 1.0)(random);
  }
}

// Mixes multiples of 1024, the scale the entry point stores, with values it would not produce,
// including both ends of int32_t.
int32_t PickVolume(std::mt19937& random) {
  switch (random() % 8) {
    case 0:
      return 0;
    case 1:
    case 2:
      return 65536;
    case 3:
      return std::uniform_int_distribution<int32_t>(-200, 200)(random) * 1024;
    case 4:
      // Here the shift by 8 in the 16-bit formats matters: a volume of 100 becomes 0 and -1 stays
      // -1, while 8-bit formats use the full value.
      return std::uniform_int_distribution<int32_t>(-300, 300)(random);
    case 5:
      return random() % 2 ? INT32_MAX : INT32_MIN;
    case 6:
      return static_cast<int32_t>(random());
    default:
      return std::uniform_int_distribution<int32_t>(1, 2047)(random) * 1024;
  }
}

ChannelSetup RandomChannel(std::mt19937& random, int32_t frames) {
  ChannelSetup setup;
  setup.inUse = random() % 8 == 0 ? 0 : 1;
  setup.state = random() % 3 == 0 ? static_cast<int32_t>(random() % 3) : kChannelFeeding;
  // One draw in ten takes format 6 or 7, which has no bytes per frame and must mix as nothing.
  setup.format = random() % 10 == 0 ? 6 + random() % 2 : random() % 6;
  setup.volume = PickVolume(random);
  setup.step = PickStep(random);
  setup.position = PickPosition(random);
  // Usually this agrees with the position. One time in six it is random, which nearly always makes
  // the first output frame advance even when the step is 0.
  setup.lastWhole =
      random() % 6 == 0 ? static_cast<uint32_t>(random()) : audio_test::ModelWhole(setup.position);
  // The + 1 lets the ring be completely full, a case in which the feed is asked for 0 frames.
  setup.buffered = random() % 2 ? 0 : static_cast<int32_t>(random() % (frames + 1));
  setup.readIndex = static_cast<int32_t>(random() % frames);
  const int32_t bpf = audio_test::BytesPerFrame(setup.format);
  setup.ring.resize(static_cast<size_t>(bpf) * frames);
  for (uint8_t& byte : setup.ring) byte = static_cast<uint8_t>(random());
  // Formats above 5 keep an empty make; SourceFeed does not call it when a frame has no bytes.
  if (setup.format <= 5) setup.source.make = audio_test::Noise(setup.format, random());
  switch (random() % 4) {
    case 0:
      // A length below three blocks lets many sources run dry within the four blocks that are
      // mixed.
      setup.source.length = random() % (3 * frames);
      break;
    case 1:
      // A channel is fed at most once per block, so six scripted results cover the four blocks.
      // Negative and oversized ones test that the mixer limits what a feed returns.
      for (int call = 0; call < 6; ++call) {
        static const int32_t kOdd[] = {-1, 0, INT32_MIN, INT32_MAX, 1, 5000000};
        setup.source.results.push_back(
            random() % 2 ? kOdd[random() % 6] : static_cast<int32_t>(random() % (frames + 2)));
      }
      break;
    default:
      break;
  }
  return setup;
}

void ExpectSameChannel(const AudioChannel& real, const AudioChannel& model, int slot, int block) {
  SCOPED_TRACE(::testing::Message() << "slot " << slot << " after block " << block);
  EXPECT_EQ(real.state, model.state);
  EXPECT_EQ(real.buffered, model.buffered);
  EXPECT_EQ(real.readIndex, model.readIndex);
  // Comparing the bits allows no rounding difference and also tells -0.0 from 0.0.
  EXPECT_EQ(std::bit_cast<uint64_t>(real.position), std::bit_cast<uint64_t>(model.position));
  EXPECT_EQ(real.lastWhole, model.lastWhole);
}

class MixerExact : public ::testing::TestWithParam<int32_t> {};

TEST_P(MixerExact, RandomTablesMatchTheModelBitForBit) {
  const int32_t frames = GetParam();
  // The seed depends only on the block size, so a failing table can be reproduced by its number.
  std::mt19937 random(static_cast<uint32_t>(frames) * 7919u);
  const int tables = frames >= 1024 ? 150 : 400;
  for (int table = 0; table < tables; ++table) {
    SCOPED_TRACE(::testing::Message() << "table " << table);
    MixerRig rig(frames);
    for (int slot = 0; slot < kChannelCount; ++slot) {
      // About one slot in four stays zeroed, as the rig's constructor left it.
      if (random() % 4 != 0) rig.Add(slot, RandomChannel(random, frames));
    }
    for (int block = 0; block < 4; ++block) {
      std::vector<int16_t> real = rig.Mix();
      std::vector<int16_t> model = rig.ModelBlock();
      ASSERT_EQ(real, model) << "block " << block;
      for (int slot = 0; slot < kChannelCount; ++slot) {
        ExpectSameChannel(rig.channel(slot), rig.model(slot), slot, block);
        ASSERT_EQ(rig.ring(slot), rig.modelRing(slot));
        // Slots that were never added have no Source behind them, and a null userData marks them.
        if (rig.channel(slot).userData != nullptr) {
          ASSERT_EQ(rig.source(slot).asked, rig.modelSource(slot).asked);
        }
      }
      // ExpectSameChannel records failures without stopping. Once the two sides differ, later
      // blocks would only repeat the error.
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, MixerExact, ::testing::Values(1, 2, 7, 97, 512, 600, 2048));

}  // namespace
