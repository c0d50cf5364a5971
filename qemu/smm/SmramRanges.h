// The SMRAM ranges the SMI test client keeps the communication buffer out of, as
// EFI_SMM_ACCESS2_PROTOCOL's GetCapabilities reports them.
#pragma once

#include "Protocol/SmmAccess2.h"

inline constexpr UINTN SMRAM_RANGE_LIMIT = 16;

struct SMRAM_RANGES {
  EFI_SMRAM_DESCRIPTOR Range[SMRAM_RANGE_LIMIT];
  UINTN Count;
};

// The descriptors a GetCapabilities answer of ReturnedSize bytes stands for, never more
// than the array holds: the firmware's answer is not trusted to fit the buffer it was
// given.
UINTN SmramRangeCount(UINTN ReturnedSize);

// TRUE when [Start, Start + Size) shares a byte with a range, or wraps past the top of the
// address space. No sum here can overflow, whatever the descriptors say.
BOOLEAN OverlapsSmram(const SMRAM_RANGES &Ranges, UINTN Start, UINTN Size);
