// RequirePlugin: options, SDL start-up and the claim of the host's adapters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display/display_record.h"
#include "host/adapters.h"
#include "host/runtime.h"
#include "os/os_library.h"
#include "plugin/options.h"
#include "plugin/plugin_info.h"
#include "tests/support/plugin_harness.h"

namespace {

using host::OptionList;
using test::PluginTest;

TEST_F(PluginTest, NoOptionsKeepsTheDefaultsAndClaimsBothAdapters) {
  ASSERT_EQ(plugin.Init(), 1);
  // All five arguments are null, so there are no option lists to walk, and the option variables
  // have to show their defaults.
  EXPECT_EQ(plugin.ep().RequirePlugin(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(useAudioAdapter, 1);
  EXPECT_EQ(useBitmapAdapter, 0);
  EXPECT_EQ(useVideoBitmapAdapter, 1);
  EXPECT_EQ(useDoubleBufferAdapter, 1);
  EXPECT_EQ(forceFullRefresh, 1);
  EXPECT_EQ(useDesktopFullscreen, 0);
  EXPECT_EQ(enableVsync, 1);
  EXPECT_EQ(useSoftwareRenderer, 0);
  EXPECT_STREQ(scaleQuality, "nearest");
  // SDL_WasInit returns those of the requested subsystems that are running, so equality with the
  // mask means that each of them has started.
  EXPECT_EQ(SDL_WasInit(0x2231), 0x2231u);
  EXPECT_EQ(sdlInitialised, 1u);
  EXPECT_EQ(OsOpenCount("sdl2.library"), 1);

  // The size is asserted before element 0 is read, and it also shows that the adapter was claimed
  // once, not again for a second reason.
  ASSERT_EQ(host::DisplayAdapterCalls().size(), 1u);
  const host::AdapterCall& display = host::DisplayAdapterCalls()[0];
  EXPECT_EQ(display.info, &plugin.info());
  EXPECT_EQ(display.what, 0x24DFu);
  EXPECT_EQ(display.tags, (host::TagCopy{{1, 10}, {3, 55}}));
  ASSERT_EQ(host::AudioAdapterCalls().size(), 1u);
  const host::AdapterCall& audio = host::AudioAdapterCalls()[0];
  EXPECT_EQ(audio.info, &plugin.info());
  EXPECT_EQ(audio.what, 1u);
  EXPECT_EQ(audio.tags, (host::TagCopy{{1, 2048}, {2, 8}}));

  // Close undoes both steps: SDL is shut down and the two libraries opened by Init and
  // RequirePlugin are given back.
  plugin.Close();
  EXPECT_EQ(SDL_WasInit(0), 0u);
  EXPECT_EQ(OsOpenCount("sdl2.library"), 0);
  EXPECT_EQ(OsOpenCount("dos.library"), 0);
}

TEST_F(PluginTest, EmptyTagListKeepsTheDefaults) {
  // Here the list of tags exists but holds no option lists, which has to end the same way as the
  // null pointers above.
  ASSERT_EQ(plugin.Require({}), 0);
  EXPECT_EQ(SDL_WasInit(0x2231), 0x2231u);
  EXPECT_EQ(host::DisplayAdapterCalls().at(0).what, 0x24DFu);
}

// The number a script passes, and the 32-bit word that has to be stored for it.
struct NumberCase {
  double value;
  int32_t stored;
};

class OptionNumbers : public PluginTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(OptionNumbers, AreTruncatedTowardZeroInto32Bits) {
  OptionList options;
  // Switching audio off keeps the audio subsystem out of every one of these runs; the option under
  // test does not depend on it.
  options.Number("usesoftwarerenderer", GetParam().value).Number("useaudioadapter", 0);
  ASSERT_EQ(plugin.Require({&options}), 0);
  EXPECT_EQ(useSoftwareRenderer, GetParam().stored);
}

// 0.9 and -0.5 both give 0, so nothing is rounded. NaN gives 0, and values beyond the range stop
// at its ends: 1e12 becomes INT32_MAX. A plain C++ cast of such values is undefined, so the
// conversion has to check the range first. 2147483647.9 still fits once its fraction is cut off.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionNumbers,
    ::testing::Values(NumberCase{0.9, 0}, NumberCase{-0.5, 0}, NumberCase{2.7, 2},
                      NumberCase{-1.0, -1}, NumberCase{1.0, 1},
                      NumberCase{std::numeric_limits<double>::quiet_NaN(), 0},
                      NumberCase{1e12, INT32_MAX}, NumberCase{-1e12, INT32_MIN},
                      NumberCase{std::numeric_limits<double>::infinity(), INT32_MAX},
                      NumberCase{2147483647.9, INT32_MAX}, NumberCase{-2147483648.5, INT32_MIN}));

TEST_F(PluginTest, EveryOptionNameReachesItsWord) {
  OptionList options;
  // Every option gets a different number, so two names wired to each other's variable would show
  // up. The numbers also show that values are stored as given and not reduced to 0 or 1.
  options.Number("useaudioadapter", 5)
      .Number("usebitmapadapter", 6)
      .Number("usevideobitmapadapter", 7)
      .Number("usedoublebufferadapter", 8)
      .Number("forcefullrefresh", 9)
      .Number("usedesktopfullscreen", 10)
      .Number("enablevsync", 11)
      .Number("usesoftwarerenderer", 12);
  ASSERT_EQ(plugin.Require({&options}), 0);
  EXPECT_EQ(useAudioAdapter, 5);
  EXPECT_EQ(useBitmapAdapter, 6);
  EXPECT_EQ(useVideoBitmapAdapter, 7);
  EXPECT_EQ(useDoubleBufferAdapter, 8);
  EXPECT_EQ(forceFullRefresh, 9);
  EXPECT_EQ(useDesktopFullscreen, 10);
  EXPECT_EQ(enableVsync, 11);
  EXPECT_EQ(useSoftwareRenderer, 12);
}

TEST_F(PluginTest, LaterOptionListsWin) {
  OptionList first, second;
  // The second list overrides only what it names: enablevsync goes from 0 to 3, while
  // forcefullrefresh keeps the 0 of the first list and does not fall back to its default of 1.
  first.Number("enablevsync", 0).Number("forcefullrefresh", 0);
  second.Number("enablevsync", 3);
  ASSERT_EQ(plugin.Require({&first, &second}), 0);
  EXPECT_EQ(enableVsync, 3);
  EXPECT_EQ(forceFullRefresh, 0);
}

TEST_F(PluginTest, UnknownOptionStopsWithItsNameAndKeepsEarlierOptions) {
  OptionList options;
  // The unknown name stands between two known ones. The option before it has already been stored
  // and is not rolled back; the one after it is never reached, so enableVsync keeps its default of
  // 1.
  options.Number("usesoftwarerenderer", 1).Number("nosuchoption", 1).Number("enablevsync", 0);
  EXPECT_EQ(plugin.Require({&options}), 1222);
  EXPECT_EQ(host::ErrorArgument(), "nosuchoption");
  EXPECT_EQ(useSoftwareRenderer, 1);
  EXPECT_EQ(enableVsync, 1);
  // Options are read before SDL is opened, so an error in them leaves no library, subsystem or
  // adapter claim to undo.
  EXPECT_EQ(SDL_WasInit(0), 0u);
  EXPECT_EQ(OsOpenCount("sdl2.library"), 0);
  EXPECT_TRUE(host::DisplayAdapterCalls().empty());
}

TEST_F(PluginTest, OptionNamesAreCaseSensitiveInThisHost) {
  OptionList options;
  options.Number("EnableVsync", 0);
  EXPECT_EQ(plugin.Require({&options}), 1222);
  EXPECT_EQ(host::ErrorArgument(), "EnableVsync");
}

// Three option values going in, and the mask and tags that the display adapter has to be claimed
// with.
struct MaskCase {
  double bitmap, video, doubleBuffer;
  uint32_t mask;
  host::TagCopy tags;
};

class AdapterMasks : public PluginTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(AdapterMasks, FollowTheOptions) {
  OptionList options;
  options.Number("usebitmapadapter", GetParam().bitmap)
      .Number("usevideobitmapadapter", GetParam().video)
      .Number("usedoublebufferadapter", GetParam().doubleBuffer);
  ASSERT_EQ(plugin.Require({&options}), 0);
  ASSERT_EQ(host::DisplayAdapterCalls().size(), 1u);
  EXPECT_EQ(host::DisplayAdapterCalls()[0].what, GetParam().mask);
  EXPECT_EQ(host::DisplayAdapterCalls()[0].tags, GetParam().tags);
}

// The bitmap option adds 0x4020: 0x2489 becomes 0x64A9, and 0x24DF becomes 0x64FF. Double
// buffering adds 0x40, giving 0x24C9. Switching on video bitmaps as well adds 0x16, giving 0x24DF,
// and it is this option that brings in tag 3.
INSTANTIATE_TEST_SUITE_P(Options, AdapterMasks,
                         ::testing::Values(MaskCase{0, 1, 1, 0x24DF, {{1, 10}, {3, 55}}},
                                           MaskCase{1, 1, 1, 0x64FF, {{1, 10}, {3, 55}}},
                                           MaskCase{0, 0, 0, 0x2489, {{1, 10}}},
                                           MaskCase{1, 0, 0, 0x64A9, {{1, 10}}},
                                           MaskCase{0, 0, 1, 0x24C9, {{1, 10}}}));

TEST_F(PluginTest, WithoutAudioSdlStartsWithoutItAndTheAudioAdapterIsLeft) {
  OptionList options;
  options.Number("useaudioadapter", 0);
  ASSERT_EQ(plugin.Require({&options}), 0);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  // The mask is 0x2231 without 0x10, the bit of SDL_INIT_AUDIO, so every other subsystem still has
  // to be running.
  EXPECT_EQ(SDL_WasInit(0x2221), 0x2221u);
  EXPECT_TRUE(host::AudioAdapterCalls().empty());
}

TEST_F(PluginTest, RefusedSdlLibraryGivesErrNoSdl) {
  OsRefuseLibrary("sdl2.library", 1);
  // Init registers the messages and so gives errNoSdl its value. It has to run before the
  // comparison, or the code would still be 0.
  ASSERT_EQ(plugin.Init(), 1);
  EXPECT_EQ(plugin.Require({}), errNoSdl);
  EXPECT_NE(errNoSdl, 0);
  EXPECT_EQ(SDL_WasInit(0), 0u);
  EXPECT_TRUE(host::DisplayAdapterCalls().empty());
  OsRefuseLibrary("sdl2.library", 0);
}

TEST_F(PluginTest, FailedSdlInitGivesErrSdlInit) {
  // SDL picks its video driver from this variable, so an unknown name makes SDL start-up fail
  // although the library itself opened.
  setenv("SDL_VIDEODRIVER", "nosuchdriver", 1);
  ASSERT_EQ(plugin.Init(), 1);
  EXPECT_EQ(plugin.Require({}), errSdlInit);
  EXPECT_EQ(sdlInitialised, 0u);
  EXPECT_TRUE(host::DisplayAdapterCalls().empty());
  // The library was opened before the start-up failed, so Close still has to give it back even
  // though sdlInitialised is 0.
  plugin.Close();
  EXPECT_EQ(OsOpenCount("sdl2.library"), 0);
}

TEST_F(PluginTest, RefusedDisplayAdapterIsReturnedAndThePollClockNotStarted) {
  // The manual clock stands at 77 seconds, so a poll time of 0 proves that it was never started
  // and did not just happen to be read early.
  host::UseManualClock(77, 5);
  host::SetDisplayAdapterResult(4711);
  EXPECT_EQ(plugin.Require({}), 4711);
  // A refused adapter does not shut SDL down again; that is left to Close. The audio adapter is
  // not asked for once the display adapter has refused.
  EXPECT_EQ(sdlInitialised, 1u);
  EXPECT_TRUE(host::AudioAdapterCalls().empty());
  EXPECT_EQ(eventPollTime.seconds, 0u);
}

TEST_F(PluginTest, RefusedAudioAdapterIsReturned) {
  host::UseManualClock(77, 5);
  host::SetAudioAdapterResult(4712);
  EXPECT_EQ(plugin.Require({}), 4712);
  // The display adapter is claimed first, so it has already been claimed by the time the audio
  // adapter refuses.
  EXPECT_EQ(host::DisplayAdapterCalls().size(), 1u);
  EXPECT_EQ(eventPollTime.seconds, 0u);
}

TEST_F(PluginTest, SuccessStartsThePollClock) {
  host::UseManualClock(77, 5);
  ASSERT_EQ(plugin.Require({}), 0);
  EXPECT_EQ(eventPollTime.seconds, 77u);
  EXPECT_EQ(eventPollTime.microseconds, 5u);
}

TEST_F(PluginTest, RenderDriverGoesToSdlAsAHint) {
  OptionList options;
  // The option is given twice in one list, and the later text has to be the one SDL sees.
  options.Text("renderdriver", "opengl").Text("renderdriver", "software");
  ASSERT_EQ(plugin.Require({&options}), 0);
  ASSERT_NE(SDL_GetHint("SDL_RENDER_DRIVER"), nullptr);
  EXPECT_STREQ(SDL_GetHint("SDL_RENDER_DRIVER"), "software");
}

TEST_F(PluginTest, RenderDriverRpiRestartsVideoAndSetsNoHint) {
  OptionList options;
  options.Text("renderdriver", "rpi");
  ASSERT_EQ(plugin.Require({&options}), 0);
  // SDL_GetHint also looks at the environment variable of the same name, so that has to be unset
  // for this to be null. RequirePlugin has already returned 0 by now: a failed restart of video is
  // not reported as an error.
  EXPECT_EQ(SDL_GetHint("SDL_RENDER_DRIVER"), nullptr);
  // There is no such video driver here: the video subsystem was restarted with it and failed.
  EXPECT_EQ(SDL_GetCurrentVideoDriver(), nullptr);
}

TEST_F(PluginTest, RequireThroughTheLoadedPlugin) {
  // This second harness works on the plugin file, so the results are read from the host's records
  // and from SDL, not from the option variables linked into the test.
  test::PluginHarness loaded(test::Linkage::kLoaded);
  OptionList options;
  options.Number("useaudioadapter", 0).Number("usebitmapadapter", 1);
  ASSERT_EQ(loaded.Require({&options}), 0);
  // Bitmaps are switched on and the other two display options keep their defaults, which is the
  // 0x64FF row of the mask table.
  EXPECT_EQ(host::DisplayAdapterCalls().at(0).what, 0x64FFu);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  loaded.Close();
  EXPECT_EQ(SDL_WasInit(0), 0u);
}

}  // namespace
