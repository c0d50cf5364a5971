// The firmware table pointers and the SMRAM range list, set by the start-up steps and read
// everywhere afterwards.
#pragma once

#include "Pi/PiSmmCis.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;
extern EFI_SMM_SYSTEM_TABLE2 *gSmst;

extern EFI_SMRAM_DESCRIPTOR *mSmramRanges;
extern UINTN mSmramRangeCount;
