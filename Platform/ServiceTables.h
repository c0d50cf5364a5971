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

// Boot and runtime services, and the protocols found through them, lie outside SMRAM and
// belong to the boot phase: only the image entry may call them. Once it has returned,
// every call into the driver comes from SMM at run time, where a call out of SMRAM is not
// to be made (after the platform locks SMM it hangs the machine). The image entry notes its
// return; the code that would otherwise fall back to those services asks.
VOID NoteImageEntryReturned();
BOOLEAN ImageEntryReturned();
