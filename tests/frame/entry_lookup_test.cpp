// The header record and the lookup of entry points by name, through the real loader.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "plugin/plugin_info.h"
#include "tests/support/plugin_harness.h"

namespace {

TEST(EntryLookup, FindsTheFirstRowByItsOwnStringAndByACopy) {
  // Looking up the table's own pointer and then a separate copy of the same text shows that the
  // match is made on the characters, whichever address they are passed at.
  EXPECT_EQ(FindEntryPoint(entryPointTable[0].name), reinterpret_cast<void*>(&InitPlugin));
  std::string copy = "InitPlugin";
  EXPECT_EQ(FindEntryPoint(copy.c_str()), reinterpret_cast<void*>(&InitPlugin));
}

TEST(EntryLookup, FindsTheLastRow) {
  std::string copy = "GetExtensions";
  EXPECT_EQ(FindEntryPoint(copy.c_str()), reinterpret_cast<void*>(&GetExtensions));
  EXPECT_STREQ(entryPointTable[kEntryPointCount - 1].name, "GetExtensions");
  // One more row follows the counted ones and its name is null, so a walk over the table can stop
  // there without knowing kEntryPointCount.
  EXPECT_EQ(entryPointTable[kEntryPointCount].name, nullptr);
}

TEST(EntryLookup, RejectsNamesThatAreNotExactlyInTheTable) {
  // Each name is a near miss of a different kind: wrong case, only part of a name, one character
  // too many, nothing at all, and a leading space. A lookup by prefix or without regard to case
  // would let one of them through.
  for (const char* name : {"initplugin", "INITPLUGIN", "Open", "InitPluginX", "", " InitPlugin"}) {
    EXPECT_EQ(FindEntryPoint(name), nullptr) << '"' << name << '"';
  }
  EXPECT_EQ(FindEntryPoint(nullptr), nullptr);
}

TEST(EntryLookup, TableHoldsTheNamesTheHostLooksUpInOrder) {
  // The host's list and the plugin's table are compared by index, so inserting or moving a row in
  // one of them requires the same change in the other.
  for (size_t i = 0; i < kEntryPointCount; ++i)
    EXPECT_STREQ(entryPointTable[i].name, host::kEntryPointNames[i]) << "row " << i;
}

TEST(EntryLookup, LoaderFindsTheHeaderAndEveryProvidedEntryPoint) {
  host::LoadedPlugin plugin;
  ASSERT_EQ(host::LoadPlugin(TARNWICK_PLUGIN_PATH, &plugin), "");
  // The header is dereferenced below, so a missing one has to end the test here.
  ASSERT_NE(plugin.header, nullptr);
  EXPECT_EQ(plugin.header->headerVersion, 1u);
  EXPECT_NE(plugin.entries.InitPlugin, nullptr);
  EXPECT_NE(plugin.entries.ClosePlugin, nullptr);
  EXPECT_NE(plugin.entries.RequirePlugin, nullptr);
  EXPECT_NE(plugin.entries.GetExtensions, nullptr);
  // The loaded object answers for the same names the linked code does.
  host::LoadedPlugin linked;
  test::LinkEntryPoints(&linked);
  EXPECT_EQ(plugin.provided, linked.provided);
  EXPECT_EQ(plugin.header->lookup("initplugin"), nullptr);
  EXPECT_EQ(plugin.header->lookup(""), nullptr);
  host::UnloadPlugin(&plugin);
}

TEST(EntryLookup, MagicOccursExactlyOnceInThePluginFile) {
  std::ifstream file(TARNWICK_PLUGIN_PATH, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  size_t count = 0;
  // The search resumes one byte after each hit, not after the whole word, so no occurrence can be
  // stepped over.
  for (size_t at = bytes.find("VELLUMOR"); at != std::string::npos;
       at = bytes.find("VELLUMOR", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

TEST(EntryLookup, VersionStringFollowsTheNameInReadOnlyData) {
  test::PluginHarness plugin(test::Linkage::kLoaded);
  ASSERT_EQ(plugin.Init(), 1);
  const char* name = plugin.info().name;
  EXPECT_STREQ(name, "Tarnwick");
  // "Tarnwick" takes 8 characters and a terminating zero, so name + 9 is the first byte after it.
  // The version text has to be laid out directly behind the name in the loaded file; padding or
  // another string between them breaks this.
  EXPECT_STREQ(name + 9, "$VER: tarnwick.vmp 1.1 (27.09.20) [MorphOS]");
}

}  // namespace
