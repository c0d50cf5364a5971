// The time base: the TSC frequency, and busy-wait delays timed by the TSC.
#pragma once

#include "ChipsetPmRegisters.h"
#include "Guid/TscFrequency.h"

inline constexpr UINT32 PM_TICKS_PER_MILLISECOND = 3580;

// A power-management timer that never advances would keep the measurement spinning. It
// gives up after whichever comes first: this many timer readings (a reading costs about a
// microsecond on real chipsets, so seconds; even at 50 ns each, over 200 ms), or this many
// TSC ticks after the start (over 100 ms even at 10 GHz). Both are far beyond the 1 ms a
// running timer needs, and the second also ends the wait when the TSC runs but the timer
// does not.
inline constexpr UINT32 TSC_MEASURE_READ_LIMIT = 0x400000;
inline constexpr UINT64 TSC_MEASURE_TICK_LIMIT = 0x40000000;
// The frequency used when the timer gave no measurement. Overestimating only lengthens
// the driver's waits, while underestimating would cut the controller's timeouts short, so
// this lies above the rate of any x86-64 TSC. It is kept but never published.
inline constexpr UINT64 TSC_FALLBACK_FREQUENCY = 5000000000ULL;

// The TSC rates taken as real, published or measured. An invariant TSC runs at the
// processor's nominal rate, and no x86-64 processor's nominal rate is below a few hundred
// MHz or above 5 GHz (the fastest base clocks shipped are about 4.7 GHz); the floor leaves a
// factor of ten or more below, the ceiling a factor of two above. Below the floor a value
// like 1 Hz would cut every timeout to nothing (the controller's one-second wait would end
// in microseconds); above the ceiling a value like 100 GHz would stretch each one-second
// completion wait to 40 s of SMM time on a 2.5 GHz TSC, 2^40 Hz to hours. At the ceiling a
// 2.5 GHz TSC waits four times as long as asked, and rate x microseconds stays below 2^64
// for any delay this driver makes. A value outside is not used: the driver measures, or
// uses the fallback.
inline constexpr UINT64 TSC_FREQUENCY_MIN = 10000000ULL;
inline constexpr UINT64 TSC_FREQUENCY_MAX = 10000000000ULL;

// Start-up step: sets the rate QueryTscFrequency() answers, taking the first of
//   - the TSC frequency GUID HOB (gTscFrequencyTableGuid, 8 data bytes) with a plausible rate:
//     what the PEI module measured and published for the rest of the boot;
//   - the TSC frequency configuration table entry with a plausible rate (the entry is another
//     module's: it is left alone);
//   - a measurement, published in an 8-byte boot-services block that is never released. A
//     rate that is only the fallback is kept but not published. Without boot services (PEI)
//     nothing is published here: the phase's module does it (TscFrequencyMeasured says
//     whether there is a measurement to publish).
// Always EFI_SUCCESS: a failed allocation or publication only costs later modules their own
// measurement.
EFI_STATUS TscFrequencyInit();
// 0 before the start-up step, a rate in Hz after it.
UINT64 QueryTscFrequency();
// TRUE when the rate is this module's own measurement (not published by another, not the
// fallback): a rate later modules may take as measured.
BOOLEAN TscFrequencyMeasured();
// Counts TSC ticks over one millisecond of the ACPI power-management timer (3.579545 MHz)
// and returns ticks x 1000. Turns the timer's decoding on at PM_BASE_DEFAULT first when it
// is off. TSC_FALLBACK_FREQUENCY when the timer's base is unusable, the timer does not
// advance within the limits above, or the result lies outside the plausible rates.
UINT64 MeasureTscFrequency();
// Busy-waits, pausing between readings, until more than Ticks TSC ticks have passed (or,
// for a TSC that stopped, a bounded number of readings); returns the last TSC reading.
UINT64 TscWaitTicks(UINT64 Ticks);
// Busy-waits Microseconds at the rate QueryTscFrequency() answers (about one tick while it is 0)
// and returns Microseconds, whether or not the time was really spent.
UINT64 DelayMicroseconds(UINT64 Microseconds);
