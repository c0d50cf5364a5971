// Memory and GUID helpers.
#pragma once

#include "Uefi/UefiBaseType.h"

VOID *ZeroMem(VOID *Buffer, UINTN Length);
VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value);
// Correct for overlapping ranges.
VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length);
// Both compare and copy work on two unaligned 64-bit halves.
BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2);
EFI_GUID *CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source);
