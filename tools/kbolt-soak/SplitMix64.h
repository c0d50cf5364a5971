// The soak generator's random numbers: SplitMix64, whose every output is fixed by the
// seed and plain 64-bit integer arithmetic. The standard library's engines are fixed too,
// but its distributions are not (each library draws them its own way), so a seed would
// give another scenario on another machine; everything here is drawn by our own rules.
#pragma once

#include <cstdint>

namespace kbolt::soak {

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A number from 0 to bound - 1 (bound > 0). The multiply-shift keeps the bias below
  // 2^-32 for the small bounds drawn here, and is the same on every machine.
  uint64_t Below(uint64_t bound) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(Next()) * bound) >> 64);
  }

  // From lo to hi, both included (lo <= hi < 2^64 - 1).
  uint64_t Between(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }

  // True with the chance percent / 100.
  bool Percent(unsigned percent) { return Below(100) < percent; }

  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

 private:
  uint64_t state_;
};

}  // namespace kbolt::soak
