// The one pacing rule of the runner's loops (the stepped clock in a window, and tarnwick.run's
// fps) and the fixed update steps of tarnwick.run.
#include <gtest/gtest.h>

#include "runner/model/pacing.h"

namespace {

using runner::FixedSteps;
using runner::kMostBehind;
using runner::Pacing;

TEST(Pacing, WaitsForAPassThatIsNotDueAndCountsAgainWhenFarBehind) {
  struct Case {
    const char* what;
    double origin, t, real;
    double delay, originAfter;
  } cases[] = {
      {"ahead of real time waits the difference", 10.0, 1.0, 10.5, 0.5, 10.0},
      {"a pass due now waits nothing", 10.0, 1.0, 11.0, 0.0, 10.0},
      {"a little behind catches up without recounting", 10.0, 1.0, 11.0 + kMostBehind, 0.0, 10.0},
      {"just past the limit counts again from now", 10.0, 1.0, 11.01 + kMostBehind, 0.0,
       10.01 + kMostBehind},
      {"far behind counts again from now", 10.0, 1.0, 13.0, 0.0, 12.0},
  };
  for (const Case& c : cases) {
    Pacing pacing{c.origin};
    EXPECT_DOUBLE_EQ(pacing.Delay(c.t, c.real), c.delay) << c.what;
    EXPECT_DOUBLE_EQ(pacing.origin, c.originAfter) << c.what;
  }
}

TEST(Pacing, AfterRecountingTheNextPassIsPacedFromNow) {
  Pacing pacing{0};
  EXPECT_EQ(pacing.Delay(1.0, 5.0), 0.0);  // four seconds behind
  // The pass a tenth later is due a tenth after now, not four seconds ago.
  EXPECT_NEAR(pacing.Delay(1.1, 5.0), 0.1, 1e-12);
}

int Steps(FixedSteps& steps) {
  int taken = 0;
  while (steps.Take()) ++taken;
  return taken;
}

TEST(FixedSteps, TakesAsManyStepsAsTheTimeAsksForAndKeepsTheRest) {
  FixedSteps steps(0.01);
  steps.Add(0.035, false);
  EXPECT_EQ(Steps(steps), 3);
  EXPECT_NEAR(steps.Fraction(), 0.5, 1e-9);
  steps.Add(0.005, false);
  EXPECT_EQ(Steps(steps), 1);
  EXPECT_NEAR(steps.Fraction(), 0.0, 1e-9);
}

TEST(FixedSteps, ATimeAStrayBitShortOfAStepStillTakesIt) {
  FixedSteps steps(1.0 / 60);
  for (int i = 0; i < 60; ++i) steps.Add(1.0 / 60 - 1e-15, false);
  EXPECT_EQ(Steps(steps), 60);
  EXPECT_GE(steps.Fraction(), 0.0);
}

TEST(FixedSteps, AStallOnTheRealClockOwesAtMostTheLongestCatchUp) {
  FixedSteps capped(0.01), uncapped(0.01);
  capped.Add(5.0, true);
  uncapped.Add(5.0, false);
  EXPECT_EQ(Steps(capped), static_cast<int>(kMostBehind / 0.01 + 0.5));
  EXPECT_EQ(Steps(uncapped), 500);
}

}  // namespace
