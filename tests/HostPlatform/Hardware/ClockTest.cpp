/*
 * Checks simulated time, which moves as a test advances it or makes a call that costs time, so
 * tick counts can be compared exactly. The TSC and the PM timer both derive from one picosecond
 * count. Looking with TscNow or PmTimerNow leaves that count alone, while ReadTsc charges for the
 * read and returns the value after the charge.
 */
#include <gtest/gtest.h>

#include "HostPlatform/Hardware/VirtualClock.h"

namespace kbolt::hw {
namespace {

// Time at which the PM timer has counted `ticks` from a fresh epoch.
uint64_t PmTicksToPs(uint64_t ticks) {
  // Rounds up because the timer rounds down: one tick lasts about 279,365.1 ps, so it first shows
  // at 279,366 ps. The product fits 64 bits up to about 18 million ticks.
  return (ticks * kPicosPerSecond + kPmTimerHz - 1) / kPmTimerHz;
}

TEST(VirtualClock, TscCountsAtItsRateAndEachReadCostsTime) {
  VirtualClock clock;
  clock.Advance(kPicosPerSecond);
  EXPECT_EQ(clock.TscNow(), kDefaultTscHz);
  // 20 ns at 2.5 GHz is 50 ticks.
  EXPECT_EQ(clock.ReadTsc(), kDefaultTscHz + 50);
  EXPECT_EQ(clock.now_ps(), kPicosPerSecond + 20 * kPicosPerNano);
}

TEST(VirtualClock, TscRateChangeAndFreezeKeepTheCounterContinuous) {
  VirtualClock clock;
  clock.Advance(kPicosPerMicro);
  const uint64_t before = clock.TscNow();  // 2500 ticks
  clock.SetTscHz(1'000'000'000);
  EXPECT_EQ(clock.TscNow(), before);
  clock.Advance(kPicosPerMicro);
  EXPECT_EQ(clock.TscNow(), before + 1000);

  clock.FreezeTsc(true);
  const uint64_t frozen = clock.ReadTsc();
  // The frozen second is not made up later: after the thaw, one microsecond at 1 GHz adds just
  // 1000 ticks.
  clock.Advance(kPicosPerSecond);
  EXPECT_EQ(clock.ReadTsc(), frozen);
  clock.FreezeTsc(false);
  clock.Advance(kPicosPerMicro);
  EXPECT_EQ(clock.TscNow(), frozen + 1000);
}

TEST(VirtualClock, RatesThatDoNotDivideAPicosecondStayExact) {
  VirtualClock clock;
  clock.SetTscHz(1'234'567'891);
  clock.Advance(kPicosPerMicro);
  EXPECT_EQ(clock.TscNow(), 1234U);
  // The 0.567891 tick cut from the reading above has to survive inside the clock, or the full
  // second would come out short.
  clock.Advance(kPicosPerSecond - kPicosPerMicro);
  EXPECT_EQ(clock.TscNow(), 1'234'567'891U);
  clock.Advance(1000 * kPicosPerSecond);
  EXPECT_EQ(clock.TscNow(), 1001 * 1'234'567'891ULL);
}

TEST(VirtualClock, TenMicrosecondBusyWaitIsAboutTenIterations) {
  VirtualClock clock;
  const uint64_t end = clock.ReadTsc() + 25'000;
  int iterations = 0;
  // The cap ends the loop even if time stops moving.
  while (clock.ReadTsc() <= end && iterations < 1000) {
    clock.Pause();
    ++iterations;
  }
  EXPECT_GE(iterations, 9);
  EXPECT_LE(iterations, 11);
}

TEST(VirtualClock, PmTimerRate) {
  VirtualClock clock;
  clock.Advance(kPicosPerSecond / 1000);
  EXPECT_EQ(clock.PmTimerNow(), 3579U);  // 3579.545 ticks in 1 ms, rounded down
  clock.Advance(kPicosPerSecond - kPicosPerSecond / 1000);
  EXPECT_EQ(clock.PmTimerNow(), kPmTimerHz);
}

TEST(VirtualClock, PmTimerWrapsAt24BitsUnlessWidened) {
  VirtualClock clock;
  clock.SetPmTimer(0xFFFFF0);
  const uint64_t epoch = clock.now_ps();
  clock.Advance(PmTicksToPs(3579));
  // 0xFFFFF0 + 3579 is 0x1000DEB; losing bit 24 leaves 0x000DEB.
  EXPECT_EQ(clock.PmTimerNow(), 0x000DEBU);
  // Stepping by the difference keeps the total at PmTicksToPs(3580), so two roundings do not add
  // up.
  clock.Advance(PmTicksToPs(3580) - PmTicksToPs(3579));
  EXPECT_EQ(clock.PmTimerNow(), 0x000DECU);
  EXPECT_EQ(clock.now_ps() - epoch, PmTicksToPs(3580));

  VirtualClock wide;
  wide.SetPmTimer32Bit(true);
  wide.SetPmTimer(0xFFFFF0);
  wide.Advance(PmTicksToPs(0x20));
  EXPECT_EQ(wide.PmTimerNow(), 0x1000010U);
}

TEST(VirtualClock, StuckPmTimerNeverAdvances) {
  VirtualClock clock;
  clock.SetPmTimer(0x123456);
  clock.SetPmTimerStuck(true);
  clock.Advance(kPicosPerSecond);
  EXPECT_EQ(clock.PmTimerNow(), 0x123456U);
  clock.SetPmTimerStuck(false);
  clock.Advance(PmTicksToPs(10));
  EXPECT_EQ(clock.PmTimerNow(), 0x123456U + 10);
}

}  // namespace
}  // namespace kbolt::hw
