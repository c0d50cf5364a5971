// The plan a boot application runs: \plan.txt on the volume it was loaded from.
#pragma once

#include "Uefi/UefiTables.h"

// Reads \plan.txt and checks every line before anything runs. Ends the run as failed when
// the file cannot be read, a line does not parse or the plan holds no calls; otherwise
// *Text is the plan (Size bytes, NUL-terminated, boot-services pool owned by the caller)
// and *Calls the number of calls in it.
VOID ReadPlanFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices, const CHAR8 **Text,
                  UINTN *Size, UINTN *Calls);
