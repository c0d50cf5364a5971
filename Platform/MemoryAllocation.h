// Pool memory. The driver allocates only from the SMM pool; a release goes to the pool the
// block came from.
#pragma once

#include "Base.h"

// SMM pool, EfiRuntimeServicesData; NULL on failure or while there is no SMM services table.
VOID *AllocatePool(UINTN AllocationSize);
VOID FreePool(VOID *Buffer);
