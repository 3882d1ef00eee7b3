// What every real-window test of tarnwick-host starts with: a private X server with its window
// manager, and a reader of its screen. `Base` is the test framework's fixture (::testing::Test,
// or ::testing::TestWithParam<...> for parameterised tests).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/x_screen.h"
#include "tests/support/x_server.h"

namespace test {

template <typename Base = ::testing::Test>
class RunnerWindowsTest : public Base {
 protected:
  void SetUp() override {
    AvoidGlUnderThreadSanitizer();
    ASSERT_TRUE(server.Start()) << server.error();
    screen = std::make_unique<XScreen>(server.display());
    ASSERT_TRUE(screen->connected());
  }

  XServer server;
  std::unique_ptr<XScreen> screen;
};

}  // namespace test
