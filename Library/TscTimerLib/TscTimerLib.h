// The time base: the TSC frequency, and busy-wait delays timed by the TSC.
#pragma once

#include "Guid/TscFrequency.h"

extern UINT64 mTscFrequency;

inline constexpr UINT8 PM_TIMER_OFFSET = 8;
inline constexpr UINT32 PM_TICKS_PER_MILLISECOND = 3580;

// Start-up step: reads the published frequency, or measures and publishes it.
EFI_STATUS TscFrequencyInit();
UINT64 QueryTscFrequency();
UINT64 MeasureTscFrequency();
UINT64 TscWaitTicks(UINT64 Ticks);
UINT64 DelayMicroseconds(UINT64 Microseconds);
