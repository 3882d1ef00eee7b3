// Drives the plug-in the way the host does: through the real loader and tarnwick.vmp, or through
// the copy of the plug-in's code linked into the test program (whose globals the test can read).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/loader.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/services.h"

namespace test {

enum class Linkage { kLoaded, kLinked };

class PluginHarness {
 public:
  explicit PluginHarness(Linkage linkage = Linkage::kLinked);
  ~PluginHarness();
  PluginHarness(const PluginHarness&) = delete;
  PluginHarness& operator=(const PluginHarness&) = delete;

  // InitPlugin with the given host version and HostApi version.
  int32_t Init(int32_t hostVersion = 8, int32_t apiVersion = host::kApiVersion,
               int32_t apiRevision = host::kApiRevision);
  // InitPlugin with defaults, then RequirePlugin with one tag 2 item per option list.
  int32_t Require(std::vector<host::OptionList*> lists = {});
  void Close();

  host::EntryPoints& ep() { return plugin_.entries; }
  PluginInfo& info() { return info_; }
  host::LoadedPlugin& loaded() { return plugin_; }
  bool closed() const { return closed_; }

 private:
  Linkage linkage_;
  host::LoadedPlugin plugin_;
  PluginInfo info_{};
  bool initialised_ = false;
  bool closed_ = false;
};

// A test with a plug-in; TearDown closes the plug-in and checks that host memory is back to zero.
class PluginTest : public ::testing::Test {
 protected:
  explicit PluginTest(Linkage linkage = Linkage::kLinked) : plugin(linkage) {}
  void TearDown() override;

  // Switch off the memory check for a test that keeps blocks on purpose.
  bool checkMemory = true;
  PluginHarness plugin;
};

// Fills the entry points from the plug-in code linked into this program.
void LinkEntryPoints(host::LoadedPlugin* plugin);

}  // namespace test
