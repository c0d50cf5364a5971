// Pool memory. The driver allocates only from the SMM pool; a release goes to the pool the
// block came from.
#pragma once

#include "Uefi/UefiBaseType.h"

// SMM pool, EfiRuntimeServicesData; NULL on failure or while there is no SMM services table.
VOID *AllocatePool(UINTN AllocationSize);
// The release and the status check of a failed one.
VOID FreePool(VOID *Buffer);
// The release alone, for a caller that reports a failure its own way.
EFI_STATUS ReleasePool(VOID *Buffer);
