// The test host's own memory routines. The host judges the driver, so none of them is the
// driver's: a fault in the driver's CopyMem or CompareGuid cannot blind the host too. In the
// images the compiler's memcpy and memcmp are HostMemory.cpp's; in host builds (the logic
// tests) the C library's.
#pragma once

#include "Uefi/UefiBaseType.h"

// Whether two GUIDs are the same 16 bytes.
inline BOOLEAN SameGuid(const EFI_GUID *Left, const EFI_GUID *Right) {
  return __builtin_memcmp(Left, Right, sizeof(EFI_GUID)) == 0 ? TRUE : FALSE;
}
