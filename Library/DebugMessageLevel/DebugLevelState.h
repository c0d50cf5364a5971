// The debug level's own variables, for the library's files and its white-box tests only:
// everything else asks QueryDebugLevel() and DebugLevelFixed().
#pragma once

#include "Base.h"

extern UINT32 mDebugLevel;
// Once set the level is final for the life of the driver.
extern BOOLEAN mDebugLevelFixed;
