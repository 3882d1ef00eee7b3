/*
 * Gives tests one object to drive the plug-in's entry points, loaded from its file or linked into
 * the test program. Both ways fill the same entry table, so Init, Require and Close work alike on
 * either. Close runs before the destructor unloads the library, because ClosePlugin is code inside
 * it.
 */
#include "tests/support/plugin_harness.h"

#include "plugin/plugin_info.h"

namespace test {

void LinkEntryPoints(host::LoadedPlugin* plugin) {
  size_t index = 0;
// The entry list expands in its own order, so provided[i] tells whether the list's i-th entry
// point was found.
#define TARNWICK_LINK(name, result, params)                                 \
  plugin->entries.name = reinterpret_cast<name##Fn>(FindEntryPoint(#name)); \
  plugin->provided[index++] = plugin->entries.name != nullptr;
  TARNWICK_ENTRY_POINTS(TARNWICK_LINK)
#undef TARNWICK_LINK
  plugin->path = "(linked)";
}

PluginHarness::PluginHarness(Linkage linkage) : linkage_(linkage) {
  if (linkage == Linkage::kLoaded) {
    std::string error = host::LoadPlugin(TARNWICK_PLUGIN_PATH, &plugin_);
    if (!error.empty()) ADD_FAILURE() << error;
  } else {
    LinkEntryPoints(&plugin_);
  }
}

PluginHarness::~PluginHarness() {
  Close();
  if (linkage_ == Linkage::kLoaded) host::UnloadPlugin(&plugin_);
}

int32_t PluginHarness::Init(int32_t hostVersion, int32_t apiVersion, int32_t apiRevision) {
  info_ = {};
  info_.hostVersion = hostVersion;
  int32_t result = ep().InitPlugin(&info_, host::Api(apiVersion, apiRevision));
  initialised_ = result == 1;
  return result;
}

int32_t PluginHarness::Require(std::vector<host::OptionList*> lists) {
  // A test may skip Init: the first Require runs it with defaults and gives -1 unless it returns
  // 1.
  if (!initialised_ && Init() != 1) return -1;
  std::vector<TagItem> tags = host::RequireTags(lists);
  return ep().RequirePlugin(nullptr, nullptr, nullptr, nullptr, tags.data());
}

void PluginHarness::Close() {
  // TearDown and the destructor both come here; closed_ keeps ClosePlugin from running twice.
  if (initialised_ && !closed_ && ep().ClosePlugin != nullptr) ep().ClosePlugin();
  closed_ = true;
}

void PluginTest::TearDown() {
  plugin.Close();
  if (!checkMemory) return;
  host::MemoryStats memory = host::Memory();
  EXPECT_EQ(memory.liveBlocks, 0u) << "host memory blocks still allocated after ClosePlugin";
  EXPECT_EQ(memory.liveBytes, 0u);
  EXPECT_EQ(memory.badFrees, 0u) << "frees of blocks the host never gave out";
}

}  // namespace test
