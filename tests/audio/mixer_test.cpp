// MixerCallback on a prepared channel table: levels, clipping, steps, short feeds and volume.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "audio/audio_channel.h"
#include "tests/audio/mixer_rig.h"

namespace {

using audio_test::ChannelSetup;
using audio_test::Constant;
using audio_test::MixerRig;
using audio_test::Ramp16;

// Drives the mixer callback over a prepared channel table and checks the samples, the channel's
// state and what it asked of its feed. A case builds a MixerRig, puts scripted channels in with
// Add and calls Mix once per block of kBlock frames, which is 8192 bytes of 16-bit stereo. Most
// expected values are worked out by hand; others come from ModelBlock, which runs on a twin table,
// so Mix and ModelBlock have to be called equally often for their blocks to correspond. The real
// table is a global, so loops build the rig inside their body and the old one is gone before the
// next is prepared.
constexpr int32_t kBlock = 2048;

// Leaves the rest of ChannelSetup at its defaults, so the channel is Feeding at full volume and
// its sound has no end until a caller sets source.length.
ChannelSetup Playing(uint32_t format, std::vector<uint8_t> frame, double step = 1.0) {
  ChannelSetup setup;
  setup.format = format;
  setup.step = step;
  setup.source.make = Constant(std::move(frame));
  return setup;
}

// Copies the samples in the machine's own byte order. One sample makes a mono frame (format 4),
// two make a left and right pair (format 5).
std::vector<uint8_t> Bytes16(std::vector<int16_t> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Every frame of the block holds (left, right).
void ExpectEveryFrame(const std::vector<int16_t>& out, int16_t left, int16_t right) {
  // ASSERT_EQ leaves only this helper, not the calling test, so the first wrong frame is reported
  // once and the checks after the call still run.
  for (size_t i = 0; i < out.size() / 2; ++i) {
    ASSERT_EQ(out[2 * i], left) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], right) << "frame " << i;
  }
}

// Add is not called, so no slot has a sound and the block has to come out as silence.
TEST(Mixer, NoChannelGivesZeroBytes) {
  MixerRig rig(kBlock);
  ExpectEveryFrame(rig.Mix(), 0, 0);
}

// One block of this rig would be empty, so the callback is called directly with 8192 bytes. The
// 0x77 filling makes any byte it does not write show up.
TEST(Mixer, NoBlockSizeYetGivesZeroBytes) {
  MixerRig rig(0);
  std::vector<uint8_t> out(kBlock * 4, 0x77);
  MixerCallback(nullptr, out.data(), static_cast<int>(out.size()));
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
}

// Mono formats give one sample per frame, which is expected on both sides; stereo formats give
// left, then right.
struct LevelCase {
  uint32_t format;
  std::vector<uint8_t> frame;
  int16_t left;
  int16_t right;
};

// GoogleTest finds this overload through the namespace of LevelCase and prints it for a failing
// case in place of the raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << "format " << c.format << " -> " << c.left << ", " << c.right;
}

class MixerLevels : public ::testing::TestWithParam<LevelCase> {};

// Volume 64 is the default 65536, because a host volume is scaled by 1024. The second block shows
// that a refilled ring gives the same level as the first filling.
TEST_P(MixerLevels, AtVolume64EveryFormatReachesFullScale) {
  const LevelCase& c = GetParam();
  MixerRig rig(kBlock);
  rig.Add(0, Playing(c.format, c.frame));
  ExpectEveryFrame(rig.Mix(), c.left, c.right);
  ExpectEveryFrame(rig.Mix(), c.left, c.right);
}

// 8-bit samples are widened by 256. Formats 0 and 1 are unsigned around 128: 255 gives (255 - 128)
// * 256 = 32512, 200 gives 18432 and 0 gives -32768. Formats 2 and 3 are signed: 0xFF is -1 and
// gives -256, 0x81 is -127 and gives -32512. 16-bit samples pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Formats, MixerLevels,
    ::testing::Values(LevelCase{0, {128}, 0, 0}, LevelCase{0, {255}, 32512, 32512},
                      LevelCase{0, {0}, -32768, -32768}, LevelCase{1, {255, 0}, 32512, -32768},
                      LevelCase{1, {128, 200}, 0, 18432}, LevelCase{2, {127}, 32512, 32512},
                      LevelCase{2, {0x80}, -32768, -32768}, LevelCase{2, {0xFF}, -256, -256},
                      LevelCase{3, {0x81, 0x7F}, -32512, 32512},
                      LevelCase{4, Bytes16({1000}), 1000, 1000},
                      LevelCase{4, Bytes16({-32768}), -32768, -32768},
                      LevelCase{4, Bytes16({32767}), 32767, 32767},
                      LevelCase{5, Bytes16({1000, -2000}), 1000, -2000},
                      LevelCase{5, Bytes16({-32768, 32767}), -32768, 32767}));

struct ClipCase {
  uint32_t format;
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  int16_t left;
  int16_t right;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
  *os << "format " << c.format << " -> " << c.left << ", " << c.right;
}

class MixerClipping : public ::testing::TestWithParam<ClipCase> {};

// Slots 0 and 5 leave a gap between them, so the sum also has to reach past unused slots.
TEST_P(MixerClipping, SumsAreClippedNotWrapped) {
  const ClipCase& c = GetParam();
  MixerRig rig(kBlock);
  rig.Add(0, Playing(c.format, c.first));
  rig.Add(5, Playing(c.format, c.second));
  ExpectEveryFrame(rig.Mix(), c.left, c.right);
}

// Two channels at 32767 add up to 65534 and are held at 32767; wrapping would give -2. 8-bit full
// scale clips too: 2 * 32512 = 65024. Opposite signs stay exact: 32767 - 32768 = -1, and in the
// last pair each side gets 32512 - 32768 = -256.
INSTANTIATE_TEST_SUITE_P(
    Pairs, MixerClipping,
    ::testing::Values(ClipCase{4, Bytes16({32767}), Bytes16({32767}), 32767, 32767},
                      ClipCase{4, Bytes16({-32768}), Bytes16({-32768}), -32768, -32768},
                      ClipCase{5, Bytes16({32767, -32768}), Bytes16({32767, -32768}), 32767,
                               -32768},
                      ClipCase{0, {255}, {255}, 32767, 32767},
                      ClipCase{0, {0}, {0}, -32768, -32768},
                      ClipCase{4, Bytes16({32767}), Bytes16({-32768}), -1, -1},
                      ClipCase{1, {255, 0}, {0, 255}, -256, -256}));

TEST(Mixer, EightLoudChannelsClipOnceAfterAnExactSum) {
  // +full, +full, +full and -full, -full, -full, -full, +half: the exact sum is what counts.
  const int16_t values[8] = {32767, 32767, 32767, -32768, -32768, -32768, -32768, 16384};
  // 3 * 32767 - 4 * 32768 + 16384 = -16387, which fits 16 bits, so the casts below lose nothing.
  int32_t exact = 0;
  for (int16_t v : values) exact += v;
  // Both orders must agree. Clipping after each channel would end at -16384 in the first order and
  // at 32767 in the reversed one, so either order would expose it.
  for (int order = 0; order < 2; ++order) {
    MixerRig rig(kBlock);
    for (int slot = 0; slot < 8; ++slot) {
      int16_t v = values[order == 0 ? slot : 7 - slot];
      rig.Add(slot, Playing(4, Bytes16({v})));
    }
    ExpectEveryFrame(rig.Mix(), static_cast<int16_t>(exact), static_cast<int16_t>(exact));
  }
}

struct StepCase {
  double step;
  std::vector<int32_t> asked;  // frames asked of the feed on the first three calls
  // Maps an output frame, counted over all three blocks, to the source frame heard there. With
  // Ramp16 at base 0 that number is also the sample value. Null means there is no simple formula,
  // and only the model and the asked counts are compared.
  int32_t (*sourceFrame)(int32_t outputFrame);
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << "step " << c.step;
}

class MixerSteps : public ::testing::TestWithParam<StepCase> {};

// The feed is asked for a whole block first and afterwards only for as many frames as the last
// block used up, so the list of asked counts shows how far the channel moved.
TEST_P(MixerSteps, HoldEachSourceFrameAndAskForWhatWasPlayed) {
  const StepCase& c = GetParam();
  MixerRig rig(kBlock);
  ChannelSetup setup;
  setup.format = 4;
  setup.step = c.step;
  setup.source.make = Ramp16(4);
  rig.Add(2, setup);
  for (int32_t block = 0; block < 3; ++block) {
    std::vector<int16_t> out = rig.Mix();
    std::vector<int16_t> model = rig.ModelBlock();
    ASSERT_EQ(out, model) << "block " << block;
    if (c.sourceFrame == nullptr) continue;
    for (int32_t i = 0; i < kBlock; ++i) {
      int16_t expected = static_cast<int16_t>(c.sourceFrame(block * kBlock + i));
      ASSERT_EQ(out[2 * i], expected) << "block " << block << " frame " << i;
      ASSERT_EQ(out[2 * i + 1], expected);
    }
  }
  EXPECT_EQ(rig.source(2).asked, c.asked);
  EXPECT_EQ(rig.source(2).asked, rig.modelSource(2).asked);
  // At step 0.0 the later calls want 0 frames and get 0. That must not be taken for the end of the
  // sound, so the channel stays Feeding.
  EXPECT_EQ(rig.channel(2).state, kChannelFeeding);
}

// At step 0.5 a block uses 1024 of its 2048 frames, so later calls ask for 1024. At 0.459375 the
// position is 940.8 after one block and 1881.6 after two; the whole parts give requests of 940 and
// then 1881 - 940 = 941.
INSTANTIATE_TEST_SUITE_P(
    Steps, MixerSteps,
    ::testing::Values(StepCase{1.0, {2048, 2048, 2048}, [](int32_t i) { return i; }},
                      StepCase{0.5, {2048, 1024, 1024}, [](int32_t i) { return i / 2; }},
                      // A faster source still moves one frame per output frame: half speed.
                      StepCase{2.0, {2048, 2048, 2048}, [](int32_t i) { return i; }},
                      StepCase{0.0, {2048, 0, 0}, [](int32_t) { return 0; }},
                      // 22050 frames per second: 940.8 source frames per block on average.
                      StepCase{0.459375, {2048, 940, 941}, nullptr}));

// One source frame lasts 1 / 0.459375, or about 2.18 output frames, so each is held two or three
// times. The first covers positions 0, 0.459 and 0.919, a run of three.
TEST(Mixer, Step0459375HoldsFramesTwoOrThreeTimes) {
  MixerRig rig(kBlock);
  ChannelSetup setup;
  setup.step = 22050 / 48000.0;
  setup.source.make = Ramp16(4);
  rig.Add(0, setup);
  std::vector<int16_t> out = rig.Mix();
  int run = 1;
  for (int32_t i = 1; i < kBlock; ++i) {
    if (out[2 * i] == out[2 * i - 2]) {
      ++run;
      continue;
    }
    // A rise of exactly one means that no source frame is skipped. Run lengths are checked only
    // when the value changes, so the last run, which the block's end may cut short, is not judged.
    ASSERT_EQ(out[2 * i], out[2 * i - 2] + 1) << "frame " << i;
    ASSERT_TRUE(run == 2 || run == 3) << "run of " << run << " before frame " << i;
    run = 1;
  }
  // 2048 * 0.459375 = 940.8, so 940 whole frames have been left behind. The read index has not
  // wrapped yet and equals the whole part.
  EXPECT_EQ(rig.channel(0).readIndex, 940);
  EXPECT_EQ(rig.channel(0).lastWhole, 940u);
}

// A length of 0 makes the very first feed call return 0, which ends the sound before any frame of
// it is heard.
TEST(Mixer, FeedReturningZeroAtOnceDrainsOneSilentBlock) {
  MixerRig rig(kBlock);
  ChannelSetup setup = Playing(0, {255});
  setup.source.length = 0;
  rig.Add(0, setup);

  ExpectEveryFrame(rig.Mix(), 0, 0);
  EXPECT_EQ(rig.channel(0).state, kChannelDraining);
  // Silence in unsigned 8-bit is 128. A ring filled with zeros would play as -32768.
  EXPECT_EQ(rig.ring(0), std::vector<uint8_t>(kBlock, 128));
  EXPECT_EQ(rig.channel(0).buffered, 0);

  // Nothing is buffered anywhere: the block is silence and the channel is left Draining.
  ExpectEveryFrame(rig.Mix(), 0, 0);
  EXPECT_EQ(rig.channel(0).state, kChannelDraining);
  // One entry after two blocks: a Draining channel does not ask its feed again.
  EXPECT_EQ(rig.source(0).asked, (std::vector<int32_t>{kBlock}));
}

// Starts like the case above, but slot 3 then brings frames to mix. In that block the drained slot
// 0 moves on to Finished, where the silent block above left it Draining, and it adds nothing to
// the 7 of the other channel.
TEST(Mixer, DrainedChannelFinishesWhenAnotherSlotHoldsFrames) {
  MixerRig rig(kBlock);
  ChannelSetup ended = Playing(0, {255});
  ended.source.length = 0;
  rig.Add(0, ended);
  rig.Mix();
  rig.Add(3, Playing(4, Bytes16({7})));
  ExpectEveryFrame(rig.Mix(), 7, 7);
  EXPECT_EQ(rig.channel(0).state, kChannelFinished);
  ExpectEveryFrame(rig.Mix(), 7, 7);
  EXPECT_EQ(rig.source(0).asked, (std::vector<int32_t>{kBlock}));
}

// The feed delivers 100 of 2048 frames, so the other 1948 are filled with silence and the channel
// turns Draining within the same block. Three more blocks stay silent without another feed call.
TEST(Mixer, ShortFeedPlaysItsFramesThenSilenceAndEnds) {
  MixerRig rig(kBlock);
  ChannelSetup setup = Playing(0, {255});
  setup.source.length = 100;
  rig.Add(0, setup);
  std::vector<int16_t> out = rig.Mix();
  for (int32_t i = 0; i < kBlock; ++i) {
    int16_t expected = i < 100 ? 32512 : 0;
    ASSERT_EQ(out[2 * i], expected) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], expected) << "frame " << i;
  }
  EXPECT_EQ(rig.channel(0).state, kChannelDraining);
  for (int block = 0; block < 3; ++block) ExpectEveryFrame(rig.Mix(), 0, 0);
  EXPECT_EQ(rig.source(0).asked, (std::vector<int32_t>{kBlock}));
}

class MixerSilenceByte : public ::testing::TestWithParam<uint32_t> {};

// The sound is 3072 frames long: the first call is filled completely, the second only by half.
// Noise leaves varied bytes behind, so a gap that was not overwritten would be heard.
TEST_P(MixerSilenceByte, FillsWhatAShortFeedLeftOut) {
  const uint32_t format = GetParam();
  MixerRig rig(kBlock);
  ChannelSetup setup;
  setup.format = format;
  setup.source.make = audio_test::Noise(format, 11);
  setup.source.length = kBlock + kBlock / 2;
  rig.Add(1, setup);
  // The model must play this block as well, or its table would lag one block behind in the next
  // comparison.
  ASSERT_EQ(rig.Mix(), rig.ModelBlock());
  std::vector<int16_t> out = rig.Mix();
  ASSERT_EQ(out, rig.ModelBlock());
  const int32_t bpf = audio_test::BytesPerFrame(format);
  // Formats 0 and 1 are unsigned, with their middle at 128; the others are signed, with their
  // middle at 0.
  const uint8_t silence = format <= 1 ? 128 : 0;
  // The second block: its first half came from the feed, the second is the mixer's silence.
  for (int32_t i = kBlock / 2; i < kBlock; ++i) {
    ASSERT_EQ(out[2 * i], 0) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], 0) << "frame " << i;
    for (int32_t b = 0; b < bpf; ++b) ASSERT_EQ(rig.ring(1)[i * bpf + b], silence);
  }
  EXPECT_EQ(rig.channel(1).state, kChannelDraining);
  EXPECT_EQ(rig.source(1).asked, (std::vector<int32_t>{kBlock, kBlock}));
}

// Range leaves out its upper end, so this runs formats 0 to 5.
INSTANTIATE_TEST_SUITE_P(Formats, MixerSilenceByte, ::testing::Range(0u, 6u));

struct ResultCase {
  int32_t result;
  int32_t state;
  bool sound;  // whether the block holds the feed's frames
};

void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << "feed result " << c.result;
}

class MixerFeedResults : public ::testing::TestWithParam<ResultCase> {};

// The feed's answer is clamped to 0..2048 before it is used. A negative answer then counts as the
// end of the sound, and one above 2048 as a full block. Buffered ends at 0 either way, because at
// step 1.0 the block plays everything it was given.
TEST_P(MixerFeedResults, OutOfRangeCountsAreHeldToZeroAndWanted) {
  const ResultCase& c = GetParam();
  MixerRig rig(kBlock);
  ChannelSetup setup = Playing(4, Bytes16({300}));
  setup.source.results = {c.result};
  rig.Add(0, setup);
  std::vector<int16_t> out = rig.Mix();
  EXPECT_EQ(out, rig.ModelBlock());
  int16_t level = c.sound ? 300 : 0;
  ExpectEveryFrame(out, level, level);
  EXPECT_EQ(rig.channel(0).state, c.state);
  EXPECT_EQ(rig.channel(0).buffered, 0);
}

INSTANTIATE_TEST_SUITE_P(Results, MixerFeedResults,
                         ::testing::Values(ResultCase{-1, kChannelDraining, false},
                                           ResultCase{INT32_MIN, kChannelDraining, false},
                                           ResultCase{0, kChannelDraining, false},
                                           ResultCase{kBlock, kChannelFeeding, true},
                                           ResultCase{kBlock + 1, kChannelFeeding, true},
                                           ResultCase{INT32_MAX, kChannelFeeding, true}));

// Silence by volume must not stop time for the channel. Three blocks at step 0.5 advance it by 3 *
// 1024 = 3072 source frames, and the read index wraps in the ring of 2048 to 3072 - 2048 = 1024.
TEST(Mixer, VolumeZeroStillConsumesAndCallsTheFeed) {
  MixerRig rig(kBlock);
  ChannelSetup setup;
  setup.volume = 0;
  setup.step = 0.5;
  setup.source.make = Ramp16(4, 100);
  rig.Add(4, setup);
  for (int block = 0; block < 3; ++block) ExpectEveryFrame(rig.Mix(), 0, 0);
  EXPECT_EQ(rig.source(4).asked, (std::vector<int32_t>{kBlock, 1024, 1024}));
  EXPECT_EQ(rig.channel(4).position, 3072.0);
  EXPECT_EQ(rig.channel(4).readIndex, 1024);
  EXPECT_EQ(rig.channel(4).lastWhole, 3072u);

  // Turned up, it plays from where it has got to.
  rig.channel(4).volume = 65536;
  std::vector<int16_t> out = rig.Mix();
  // Source frame 3072 has the value 100 + 3072 and is held for two output frames at step 0.5, so
  // the next value appears at the third frame, out[4].
  EXPECT_EQ(out[0], 100 + 3072);
  EXPECT_EQ(out[2], 100 + 3072);
  EXPECT_EQ(out[4], 100 + 3073);
}

TEST(Mixer, VolumeScalesEveryFormat) {
  // Host volume 32 halves, 128 doubles, -64 inverts.
  struct Case {
    uint32_t format;
    std::vector<uint8_t> frame;
    int32_t hostVolume;
    int16_t left;
  };
  // A host volume of 64 is unity. Byte 192 is 64 * 256 = 16384, so volume 32 gives 8192 and volume
  // 128 gives 32768, clipped to 32767. Fractions round down, not towards zero: 500.5 becomes 500,
  // -500.5 becomes -501, and 1000 / 64 = 15.625 becomes 15.
  const Case cases[] = {{0, {192}, 32, 64 * 128},        {0, {192}, 128, 32767},
                        {2, {0x10}, -64, -16 * 256},     {4, Bytes16({1001}), 32, 500},
                        {4, Bytes16({-1001}), 32, -501}, {5, Bytes16({20000, 0}), 128, 32767},
                        {4, Bytes16({1000}), 1, 15}};
  for (const Case& c : cases) {
    MixerRig rig(64);
    ChannelSetup setup = Playing(c.format, c.frame);
    setup.volume = c.hostVolume * 1024;
    rig.Add(0, setup);
    std::vector<int16_t> out = rig.Mix();
    EXPECT_EQ(out[0], c.left) << "format " << c.format << " volume " << c.hostVolume;
    EXPECT_EQ(out, rig.ModelBlock());
  }
}

class MixerLongRun : public ::testing::TestWithParam<double> {};

TEST_P(MixerLongRun, WholePartKeepsCountingPast32Bits) {
  // The position starts just below 2^32 source frames and crosses it in the first block.
  const double step = GetParam();
  MixerRig rig(kBlock);
  ChannelSetup setup;
  setup.step = step;
  setup.position = 4294967296.0 - 700.25;
  // The start position is 2^32 - 700.25, whose whole part is 2^32 - 701. lastWhole has to match
  // it, or the first frame would already count as a move.
  setup.lastWhole = 4294967296u - 701u;
  setup.source.make = Ramp16(4);
  rig.Add(0, setup);
  for (int block = 0; block < 3; ++block) {
    std::vector<int16_t> out = rig.Mix();
    ASSERT_EQ(out, rig.ModelBlock()) << "block " << block;
    // Consecutive output frames hold the same source frame or the next one.
    for (int32_t i = 1; i < kBlock; ++i) {
      // The cast to 16 bits turns a step backwards into a large number, -1 into 65535, so it fails
      // the check as a jump ahead would.
      int diff = static_cast<uint16_t>(out[2 * i] - out[2 * i - 2]);
      ASSERT_TRUE(diff == 0 || diff == 1) << "block " << block << " frame " << i;
    }
    EXPECT_EQ(rig.channel(0).position, rig.model(0).position);
    EXPECT_EQ(rig.channel(0).lastWhole, rig.model(0).lastWhole);
    EXPECT_EQ(rig.channel(0).readIndex, rig.model(0).readIndex);
  }
  // Holds only if the whole part was reduced modulo 2^32 on crossing. Even at step 2.0 three
  // blocks end near 12288 - 701 = 11587, while an unreduced value would be above four thousand
  // million.
  EXPECT_LT(rig.channel(0).lastWhole, 20000u);
  EXPECT_EQ(rig.source(0).asked, rig.modelSource(0).asked);
  // Source frames played: the first call filled a whole block, each later one what was played.
  int64_t played = kBlock - rig.channel(0).buffered;
  // At step 0.5 the ring still holds 1024 frames, so this gives 2048 - 1024 + 1024 + 1024 = 3072.
  // The position has advanced by 3072 as well, and adding 701 below counts from the starting whole
  // part. From step 1.0 upwards one frame is played per output frame, 6144 in all.
  for (size_t i = 1; i < rig.source(0).asked.size(); ++i) played += rig.source(0).asked[i];
  const int64_t expected =
      step >= 1.0 ? 3 * kBlock
                  : static_cast<int64_t>(rig.channel(0).position) - (int64_t{1} << 32) + 701;
  EXPECT_EQ(played, expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, MixerLongRun, ::testing::Values(1.0, 0.5, 0.459375, 2.0));

TEST(Mixer, ALongerBufferIsMixedAsConsecutiveBlocks) {
  MixerRig rig(300);
  ChannelSetup setup;
  setup.format = 5;
  setup.step = 0.459375;
  setup.source.make = Ramp16(5);
  rig.Add(0, setup);
  // Two blocks of 300 frames at 4 bytes each, plus 3 bytes that do not make up a frame.
  std::vector<uint8_t> out(2 * 300 * 4 + 3, 0x77);
  MixerCallback(nullptr, out.data(), static_cast<int>(out.size()));
  // The model plays the same two blocks one after the other, so the second comparison also shows
  // that position and ring carry over inside a single callback.
  std::vector<int16_t> first = rig.ModelBlock();
  std::vector<int16_t> second = rig.ModelBlock();
  EXPECT_EQ(std::memcmp(out.data(), first.data(), 1200), 0);
  EXPECT_EQ(std::memcmp(out.data() + 1200, second.data(), 1200), 0);
  // The 3 odd bytes after the last whole block are silenced too, not left at 0x77.
  EXPECT_EQ(out[2400], 0);
  EXPECT_EQ(out[2402], 0);
}

// The ring is declared as 1024 frames while the mixer works in blocks of 2048. The channel is then
// left entirely alone: no sound, no feed call and no change of state.
TEST(Mixer, ChannelMadeForAnotherBlockSizeIsPassedOver) {
  MixerRig rig(kBlock);
  rig.Add(0, Playing(4, Bytes16({1234})));
  rig.channel(0).ringFrames = 1024;
  ExpectEveryFrame(rig.Mix(), 0, 0);
  EXPECT_TRUE(rig.source(0).asked.empty());
  EXPECT_EQ(rig.channel(0).state, kChannelFeeding);
}

// Add installs a feed, so it is taken away afterwards. A missing feed has the same result as one
// that returns 0 at once: a silent block and a Draining channel.
TEST(Mixer, ChannelWithoutFeedEndsAtOnce) {
  MixerRig rig(kBlock);
  rig.Add(0, Playing(1, {200, 10}));
  rig.channel(0).feed = nullptr;
  ExpectEveryFrame(rig.Mix(), 0, 0);
  EXPECT_EQ(rig.channel(0).state, kChannelDraining);
}

}  // namespace
