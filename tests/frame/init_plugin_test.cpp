// InitPlugin's version gates, the information written back and the small entry points.
#include <gtest/gtest.h>

#include "host/memory.h"
#include "host/runtime.h"
#include "os/os_library.h"
#include "plugin/plugin_info.h"
#include "tests/support/plugin_harness.h"

namespace {

using test::PluginTest;

TEST_F(PluginTest, HostVersion5IsRefusedAndTheRecordIsLeftAlone) {
  PluginInfo& info = plugin.info();
  info = {};
  info.hostVersion = 5;
  // A recognisable value put in beforehand shows that a refusal writes nothing back: it has to
  // come out unchanged, along with the version and the null name. The refusal also has to happen
  // before dos.library is opened.
  info.capabilities = 0xDEAD;
  EXPECT_EQ(plugin.ep().InitPlugin(&info, host::Api()), 0);
  EXPECT_EQ(info.hostVersion, 5);
  EXPECT_EQ(info.capabilities, 0xDEADu);
  EXPECT_EQ(info.name, nullptr);
  EXPECT_EQ(OsOpenCount("dos.library"), 0);
}

TEST_F(PluginTest, FillsEveryInformationField) {
  ASSERT_EQ(plugin.Init(6), 1);
  const PluginInfo& info = plugin.info();
  EXPECT_EQ(info.capabilities, 0x30C02u);
  EXPECT_EQ(info.version, 1);
  EXPECT_EQ(info.revision, 1);
  // Six went in and six comes out, which alone proves little; the cases with hosts 7 to 9 below
  // also expect 6, so the field is overwritten with the plugin's own value.
  EXPECT_EQ(info.hostVersion, 6);
  EXPECT_EQ(info.hostRevision, 0);
  EXPECT_STREQ(info.name, "Tarnwick");
  EXPECT_STREQ(info.moduleName, "tarnwick");
  EXPECT_STREQ(info.author, "Brannoch");
  EXPECT_STREQ(info.description, "SDL scripting with Vellumore");
  EXPECT_NE(info.legalNotice, nullptr);
  EXPECT_NE(info.url, nullptr);
  EXPECT_STREQ(info.date, "27.09.20");
  EXPECT_EQ(info.reserved, 0u);
  EXPECT_STREQ(info.helpFile, "Tarnwick:Docs/Tarnwick.guide");
  // The plugin keeps the address of the caller's record, not a copy, so the record has to stay in
  // place for as long as the plugin uses it.
  EXPECT_EQ(pluginInfo, &plugin.info());
  EXPECT_EQ(OsOpenCount("dos.library"), 1);
}

// The first three fields are what the host claims to be; the rest is what InitPlugin has to derive
// from them.
struct VersionCase {
  int32_t hostVersion;
  int32_t apiVersion;
  int32_t apiRevision;
  uint32_t textUtf8;
  uint32_t api71;
  uint32_t api8;
  bool callbackInstalled;
};

class InitVersions : public PluginTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(InitVersions, SetsTheHostFlags) {
  const VersionCase& c = GetParam();
  ASSERT_EQ(plugin.Init(c.hostVersion, c.apiVersion, c.apiRevision), 1);
  EXPECT_EQ(plugin.info().hostVersion, 6);
  EXPECT_EQ(hostTextUtf8, c.textUtf8);
  EXPECT_EQ(hostApi71, c.api71);
  EXPECT_EQ(hostApi8, c.api8);
  // This has to be an assertion that ends the test, because the next block reads element 0.
  ASSERT_EQ(host::Callbacks().size(), c.callbackInstalled ? 1u : 0u);
  if (c.callbackInstalled) {
    EXPECT_EQ(host::Callbacks()[0].kind, 3);
    // The host changes its text setting later through the notification.
    host::NotifyCallbacks(3, 1 - c.textUtf8);
    // Each row that installs the callback starts with a text flag of 1, so the notification sends
    // 1 - 1 = 0 and the flag has to follow it down.
    EXPECT_EQ(hostTextUtf8, 1 - c.textUtf8);
  }
  // The three messages are registered in order and read back with the host's texts.
  EXPECT_EQ(host::ErrorText(errSdlInit), "Error initializing SDL!");
  EXPECT_EQ(host::ErrorText(errTexture), "Error creating SDL texture!");
  EXPECT_EQ(host::ErrorText(errNoSdl), "SDL2 not found on this system!");
  // The three codes have to be distinct and rise in the order of registration.
  EXPECT_LT(errSdlInit, errTexture);
  EXPECT_LT(errTexture, errNoSdl);
}

// The text flag and the callback start at 7.0, the second flag at 7.1 and the third at 8.0. Host
// 8.0 has revision 0 and still sets the second flag, so the revision counts only when the version
// is exactly 7. A bare test for revision >= 1 would fail on that row.
INSTANTIATE_TEST_SUITE_P(Versions, InitVersions,
                         ::testing::Values(VersionCase{6, 6, 0, 0, 0, 0, false},
                                           VersionCase{7, 7, 0, 1, 0, 0, true},
                                           VersionCase{7, 7, 1, 1, 1, 0, true},
                                           VersionCase{8, 8, 0, 1, 1, 1, true},
                                           VersionCase{9, 9, 3, 1, 1, 1, true}));

TEST_F(PluginTest, NullApiSucceedsWithoutMessagesOrNotification) {
  PluginInfo& info = plugin.info();
  info = {};
  info.hostVersion = 7;
  // Without an API table nothing can be registered, so the codes stay 0, no callback appears and
  // pluginInfo stays null. The call still succeeds, fills the record and takes the text flag from
  // the record's host version of 7.
  EXPECT_EQ(plugin.ep().InitPlugin(&info, nullptr), 1);
  EXPECT_EQ(errSdlInit, 0);
  EXPECT_EQ(errTexture, 0);
  EXPECT_EQ(errNoSdl, 0);
  EXPECT_TRUE(host::Callbacks().empty());
  EXPECT_EQ(pluginInfo, nullptr);
  EXPECT_EQ(info.hostVersion, 6);
  EXPECT_EQ(hostTextUtf8, 1u);
}

TEST_F(PluginTest, FailsWhenTheDosLibraryIsRefused) {
  // The refusal is in force before Init, so Init has to return 0 and leave no library open. The
  // last line of the test lifts it again.
  OsRefuseLibrary("dos.library", 1);
  EXPECT_EQ(plugin.Init(), 0);
  EXPECT_EQ(OsOpenCount("dos.library"), 0);
  EXPECT_EQ(OsOpenCount("sdl2.library"), 0);
  OsRefuseLibrary("dos.library", 0);
}

TEST_F(PluginTest, ClosePluginWithoutRequireClosesTheLibrariesOnly) {
  ASSERT_EQ(plugin.Init(), 1);
  // Closing has to work after Init alone, when SDL was never started and there is nothing of it to
  // shut down.
  plugin.Close();
  EXPECT_EQ(OsOpenCount("dos.library"), 0);
  EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST_F(PluginTest, InformationalEntryPoints) {
  ASSERT_EQ(plugin.Init(), 1);
  EXPECT_STREQ(plugin.ep().GetBaseTable(), "sdl");
  // The kinds on both sides of 2 are tried, and a negative one, so that only an exact match on 2
  // gives the count of 4.
  for (int32_t kind : {-1, 0, 1, 3, 4}) EXPECT_EQ(plugin.ep().GetExtensions(kind), 0) << kind;
  EXPECT_EQ(plugin.ep().GetExtensions(2), 4);
  EXPECT_EQ(plugin.ep().InitLibrary(nullptr), 0);
  EXPECT_EQ(plugin.ep().InitLibrary(reinterpret_cast<void*>(1)), 0);
  // There is no result to compare; the check is that the call returns when given null.
  plugin.ep().FreeLibrary(nullptr);
}

}  // namespace
