#include "Library/TscTimerLib/TscTimerLib.h"
#include "Library/TscTimerLib/TscTimerState.h"
#include "Platform/BaseLib.h"

namespace {

constexpr UINT32 MICROSECONDS_PER_SECOND = 1000000;

// A running TSC advances by at least one tick per reading, so Ticks + 1 readings always
// reach the end; the factor leaves room for counters slower than the reading loop (virtual
// clocks). The bound only matters for a counter that has stopped.
constexpr UINT64 TSC_WAIT_READS_PER_TICK = 1024;
constexpr UINT64 TSC_WAIT_READ_LIMIT_MAX = ~0ULL;

constexpr UINT64 WaitReadLimit(UINT64 Ticks) {
  return Ticks >= TSC_WAIT_READ_LIMIT_MAX / TSC_WAIT_READS_PER_TICK - 1
             ? TSC_WAIT_READ_LIMIT_MAX
             : (Ticks + 1) * TSC_WAIT_READS_PER_TICK;
}

}  // namespace

UINT64 TscWaitTicks(UINT64 Ticks) {
  // Elapsed ticks, not an end value, are compared: an end past 2^64 would wrap below the
  // start and end the wait at once.
  const UINT64 Start = AsmReadTsc();
  const UINT64 ReadLimit = WaitReadLimit(Ticks);
  UINT64 Now = AsmReadTsc();
  for (UINT64 Reading = 1; Now - Start <= Ticks && Reading < ReadLimit; Reading++) {
    CpuPause();
    Now = AsmReadTsc();
  }
  return Now;
}

UINT64 DelayMicroseconds(UINT64 Microseconds) {
  const UINT64 Ticks = DivU64x32(MultU64x64(mTscFrequency, Microseconds), MICROSECONDS_PER_SECOND);
  TscWaitTicks(Ticks);
  return Microseconds;
}
