/*
 * Caps the firmware's descriptor count at the array size and tests a buffer against the stored
 * ranges for shared bytes.
 */
#include "qemu/smm/SmramRanges.h"

UINTN SmramRangeCount(UINTN ReturnedSize) {
  const UINTN Count = ReturnedSize / sizeof(EFI_SMRAM_DESCRIPTOR);
  return Count < SMRAM_RANGE_LIMIT ? Count : SMRAM_RANGE_LIMIT;
}

BOOLEAN OverlapsSmram(const SMRAM_RANGES &Ranges, UINTN Start, UINTN Size) {
  if (Size == 0) {
    return FALSE;
  }
  if (Start + Size < Start) {
    return TRUE;
  }
  const UINTN Count = Ranges.Count < SMRAM_RANGE_LIMIT ? Ranges.Count : SMRAM_RANGE_LIMIT;
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINT64 Begin = Ranges.Range[Index].CpuStart;
    // With Begin and Length both 0x1000, 0x10 bytes at 0xFF8 overlap: the distance 8 is below
    // 0x10.
    const UINT64 Length = Ranges.Range[Index].PhysicalSize;
    // Distances from the lower start, so that a range reaching the top cannot wrap.
    if (Start >= Begin ? Start - Begin < Length : Begin - Start < Size) {
      return TRUE;
    }
  }
  return FALSE;
}
