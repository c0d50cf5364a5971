// A broken invariant is a finding: say which one, then crash so that libFuzzer keeps the
// input that led here.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Finding(const char *What) {
  std::fprintf(stderr, "FINDING: %s\n", What);
  std::abort();
}

inline void Require(bool Holds, const char *What) {
  if (!Holds) {
    Finding(What);
  }
}
