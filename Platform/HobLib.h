// The HOB list and its GUID extension HOBs.
#pragma once

#include "Pi/PiHob.h"

// The list start, fetched once from the configuration table; NULL when there is none.
VOID *GetHobList();
// Where a phase without the configuration table (PEI) has its list from elsewhere: the
// list GetHobList answers from now on, without a lookup.
VOID SetHobList(VOID *HobList);
// The first GUID extension HOB of that name, or NULL.
VOID *GetFirstGuidHob(const EFI_GUID *Guid);

inline VOID *GetGuidHobData(VOID *GuidHob) {
  return static_cast<UINT8 *>(GuidHob) + sizeof(EFI_HOB_GUID_TYPE);
}
inline UINT16 GetHobLength(const VOID *Hob) {
  return static_cast<const EFI_HOB_GENERIC_HEADER *>(Hob)->HobLength;
}
