#include "HostPlatform/Hardware/VirtualClock.h"

namespace kbolt::hw {

namespace {
constexpr CounterRate kPmRate = CounterRate::Of(kPmTimerHz);
}  // namespace

uint64_t VirtualClock::Ticks(uint64_t elapsed_ps, CounterRate rate) {
  if (rate.numerator == 0 || elapsed_ps <= UINT64_MAX / rate.numerator) {
    return elapsed_ps * rate.numerator / rate.denominator;
  }
  // Long runs at odd rates: the product needs the wide type.
  return MulDiv64(elapsed_ps, rate.numerator, rate.denominator);
}

uint64_t VirtualClock::TscNow() const {
  if (tsc_frozen_) {
    return tsc_at_epoch_;
  }
  return tsc_at_epoch_ + Ticks(now_ps_ - tsc_epoch_ps_, tsc_rate_);
}

uint64_t VirtualClock::ReadTsc() {
  Advance(costs_.tsc_read_ps);
  return TscNow();
}

void VirtualClock::SetTscHz(uint64_t hz) {
  tsc_at_epoch_ = TscNow();
  tsc_epoch_ps_ = now_ps_;
  tsc_hz_ = hz;
  tsc_rate_ = CounterRate::Of(hz);
}

void VirtualClock::FreezeTsc(bool frozen) {
  // Rebasing in both directions keeps the counter continuous: it resumes from the value
  // it was frozen at rather than jumping ahead by the time spent frozen.
  tsc_at_epoch_ = TscNow();
  tsc_epoch_ps_ = now_ps_;
  tsc_frozen_ = frozen;
}

uint32_t VirtualClock::PmTimerNow() const {
  uint64_t ticks = pm_at_epoch_;
  if (!pm_stuck_) {
    ticks += Ticks(now_ps_ - pm_epoch_ps_, kPmRate);
  }
  return static_cast<uint32_t>(pm_32bit_ ? ticks & 0xFFFFFFFFULL : ticks & 0xFFFFFFULL);
}

void VirtualClock::SetPmTimer(uint32_t value) {
  pm_at_epoch_ = pm_32bit_ ? value : (value & 0xFFFFFFU);
  pm_epoch_ps_ = now_ps_;
}

void VirtualClock::SetPmTimerStuck(bool stuck) {
  SetPmTimer(PmTimerNow());
  pm_stuck_ = stuck;
}

void VirtualClock::SetPmTimer32Bit(bool wide) {
  const uint32_t current = PmTimerNow();
  pm_32bit_ = wide;
  SetPmTimer(current);
}

}  // namespace kbolt::hw
