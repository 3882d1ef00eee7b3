// Test programs run headless: SDL's dummy video driver (software renderer) and dummy audio
// driver, whatever the environment says. Tests that need another driver set it themselves.
// CI is taken away, so that the programs they run write and check goldens alike on a developer's
// machine and in CI; the tests of what CI changes set it for the program they run.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("CI");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
