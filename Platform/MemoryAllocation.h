// Pool memory. The driver allocates only from the SMM pool, and releases only to it.
#pragma once

#include "Uefi/UefiBaseType.h"

// SMM pool, EfiRuntimeServicesData; NULL on failure or while there is no SMM services table.
VOID *AllocatePool(UINTN AllocationSize);
// The release and the status check of a failed one.
VOID FreePool(VOID *Buffer);
// The release alone, for a caller that reports a failure its own way: to the SMM pool when
// the block lies in a listed SMRAM range or there is no list to judge by; otherwise (or
// without the SMM services table) EFI_INVALID_PARAMETER, and the block is not released.
EFI_STATUS ReleasePool(VOID *Buffer);
