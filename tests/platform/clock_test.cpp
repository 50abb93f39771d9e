// The pause and its scale: tests shorten every pause, so the scale must reach the sleep.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tx::platform {
namespace {

TEST(Clock, TheScaleSetsWhatEveryPauseSleeps) {
  struct Case {
    uint32_t numerator, denominator, milliseconds;
    uint64_t sleeps;
  } cases[] = {
      {1, 1, 20, 20},           {1, 10000, 100000, 10},  // the lock-retry tests' shortening
      {1, 100, 999, 9},         {1, 100, 50, 0},         // rounded down
      {3, 2, 10, 15},           {1, 0, 7, 7},            // a zero denominator counts as 1
      {1000, 1, 4000000000u, 4000000000000u},            // no 32-bit wrap
  };
  for (const Case& c : cases) {
    SetDelayScale(c.numerator, c.denominator);
    EXPECT_EQ(ScaledDelay(c.milliseconds), c.sleeps)
        << c.numerator << "/" << c.denominator << " of " << c.milliseconds;
  }
  SetDelayScale(1, 1);
}

// A sleep never ends early, so a lengthened pause shows that Delay sleeps the scaled time.
TEST(Clock, DelaySleepsTheScaledPause) {
  SetDelayScale(40, 1);
  const auto start = std::chrono::steady_clock::now();
  Delay(1);
  const auto slept = std::chrono::steady_clock::now() - start;
  SetDelayScale(1, 1);
  EXPECT_GE(slept, std::chrono::milliseconds(40));
}

}  // namespace
}  // namespace tx::platform
