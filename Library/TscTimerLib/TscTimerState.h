// The time base's own variable, for the library's files and its white-box tests only:
// everything else asks QueryTscFrequency().
#pragma once

#include "Base.h"

// 0 before the start-up step, a rate in Hz after it.
extern UINT64 mTscFrequency;
