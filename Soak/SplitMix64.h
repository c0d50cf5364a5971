// The soak generator's random numbers: SplitMix64, whose every output is fixed by the
// seed and plain 64-bit integer arithmetic, freestanding, so that every platform's own
// code draws the same numbers. The standard library's engines are fixed too, but its
// distributions are not (each library draws them its own way), so a seed would give
// other calls on another machine; everything here is drawn by our own rules.
#pragma once

#include "Base.h"

class SplitMix64 {
 public:
  constexpr explicit SplitMix64(UINT64 seed) : state_(seed) {}

  UINT64 Next() {
    UINT64 z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A number from 0 to bound - 1 (bound > 0). The multiply-shift keeps the bias below
  // 2^-32 for the small bounds drawn here, and is the same on every machine.
  UINT64 Below(UINT64 bound) {
    return static_cast<UINT64>((static_cast<unsigned __int128>(Next()) * bound) >> 64);
  }

  // From lo to hi, both included (lo <= hi < 2^64 - 1).
  UINT64 Between(UINT64 lo, UINT64 hi) { return lo + Below(hi - lo + 1); }

  // True with the chance percent / 100.
  bool Percent(unsigned percent) { return Below(100) < percent; }

  UINT8 Byte() { return static_cast<UINT8>(Next() >> 56); }

 private:
  UINT64 state_;
};
