// Simulated time for one board. Everything that takes time on real hardware (a TSC read, a
// pause, an I/O or configuration access, bus traffic) advances it by a fixed amount, so
// busy-wait loops end after a handful of host iterations and results repeat exactly.
#pragma once

#include <cstdint>
#include <numeric>

namespace kbolt::hw {

// a * b / divisor, rounded down, without overflow of the product and without a 128-bit
// type (the 32-bit host build has none). The result must fit 64 bits.
constexpr uint64_t MulDiv64(uint64_t a, uint64_t b, uint64_t divisor) {
  // Long division of the 128-bit product, kept as (high, low), one bit at a time.
  const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32, b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi;
  const uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  const uint64_t low = (cross << 32) | (lo_lo & 0xFFFFFFFFu);
  const uint64_t high = a_hi * b_hi + (hi_lo >> 32) + (cross >> 32);
  uint64_t quotient = 0, remainder = 0;
  for (int bit = 127; bit >= 0; bit--) {
    const bool carry = (remainder >> 63) != 0;
    remainder = (remainder << 1) | ((bit >= 64 ? high >> (bit - 64) : low >> bit) & 1);
    quotient <<= 1;
    if (carry || remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
  }
  return quotient;
}
static_assert(MulDiv64(~uint64_t{0}, 3, 3) == ~uint64_t{0});
static_assert(MulDiv64(1'000'000'000'000'000ULL, 3'579'545, 1'000'000'000'000ULL) ==
              3'579'545'000ULL);

inline constexpr uint64_t kPicosPerSecond = 1'000'000'000'000ULL;
inline constexpr uint64_t kPicosPerMicro = 1'000'000ULL;
inline constexpr uint64_t kPicosPerNano = 1'000ULL;

inline constexpr uint64_t kDefaultTscHz = 2'500'000'000ULL;
inline constexpr uint64_t kPmTimerHz = 3'579'545ULL;

// What each kind of processor-visible operation costs in virtual time. The defaults are
// coarse on purpose: a 10 us TSC busy-wait is about ten pause iterations.
struct AccessCosts {
  uint64_t tsc_read_ps = 20 * kPicosPerNano;
  uint64_t pause_ps = 1 * kPicosPerMicro;
  uint64_t port_ps = 1 * kPicosPerMicro;
  uint64_t config_ps = 200 * kPicosPerNano;
};

// A counter rate as ticks per picosecond, numerator over denominator, reduced by its gcd
// with 10^12 so the common rates convert in 64-bit arithmetic.
struct CounterRate {
  uint64_t numerator;
  uint64_t denominator;
  static constexpr CounterRate Of(uint64_t hz) {
    const uint64_t divisor = std::gcd(hz, kPicosPerSecond);
    return divisor == 0 ? CounterRate{0, 1} : CounterRate{hz / divisor, kPicosPerSecond / divisor};
  }
};

class VirtualClock {
 public:
  VirtualClock() = default;

  uint64_t now_ps() const { return now_ps_; }
  void Advance(uint64_t ps) { now_ps_ += ps; }

  AccessCosts &costs() { return costs_; }
  const AccessCosts &costs() const { return costs_; }

  // Reading the counter costs costs().tsc_read_ps; the value is taken at the end of it.
  uint64_t ReadTsc();
  void Pause() { Advance(costs_.pause_ps); }

  // The counter value at the current time without spending any time (for tests).
  uint64_t TscNow() const;
  uint64_t tsc_hz() const { return tsc_hz_; }
  // The counter keeps its current value and continues at the new rate.
  void SetTscHz(uint64_t hz);
  // A frozen counter returns the same value on every read until thawed.
  void FreezeTsc(bool frozen);
  bool tsc_frozen() const { return tsc_frozen_; }

  // The ACPI power-management timer: 3.579545 MHz, 24 bits unless widened to 32.
  uint32_t PmTimerNow() const;
  // The timer reads `value` now and counts on from there.
  void SetPmTimer(uint32_t value);
  // A stuck timer keeps returning the value it had when it stuck.
  void SetPmTimerStuck(bool stuck);
  void SetPmTimer32Bit(bool wide);

 private:
  static uint64_t Ticks(uint64_t elapsed_ps, CounterRate rate);

  uint64_t now_ps_ = 0;
  AccessCosts costs_;

  uint64_t tsc_hz_ = kDefaultTscHz;
  CounterRate tsc_rate_ = CounterRate::Of(kDefaultTscHz);
  uint64_t tsc_epoch_ps_ = 0;
  uint64_t tsc_at_epoch_ = 0;
  bool tsc_frozen_ = false;

  uint64_t pm_epoch_ps_ = 0;
  uint64_t pm_at_epoch_ = 0;
  bool pm_stuck_ = false;
  bool pm_32bit_ = false;
};

}  // namespace kbolt::hw
