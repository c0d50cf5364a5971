// The HOB list pointer as GetHobList() keeps it, for HobLib and its white-box tests only.
#pragma once

#include "Base.h"

extern VOID *mHobList;
extern BOOLEAN mHobListFetched;
