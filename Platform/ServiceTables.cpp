/*
 * Holds the storage behind the shared pointers, null until assigned, and a one-way flag: FALSE at
 * load, and once set, nothing here clears it.
 */
#include "Platform/ServiceTables.h"

#include "Platform/ModuleState.h"

MODULE_STATE EFI_HANDLE gImageHandle;
MODULE_STATE EFI_SYSTEM_TABLE *gST;
MODULE_STATE EFI_BOOT_SERVICES *gBS;
MODULE_STATE EFI_RUNTIME_SERVICES *gRT;
MODULE_STATE EFI_SMM_SYSTEM_TABLE2 *gSmst;

MODULE_STATE EFI_SMRAM_DESCRIPTOR *mSmramRanges;
MODULE_STATE UINTN mSmramRangeCount;

MODULE_STATE static BOOLEAN mImageEntryReturned;

VOID NoteImageEntryReturned() {
  mImageEntryReturned = TRUE;
}

BOOLEAN ImageEntryReturned() {
  return mImageEntryReturned;
}
