#include "Platform/MemoryAllocation.h"

#include "DebugLib.h"
#include "Platform/ServiceTables.h"

VOID *AllocatePool(UINTN AllocationSize) {
  // Before the SMM services table is known there is no pool to take from; a report made
  // that early is dropped rather than faulting.
  if (gSmst == nullptr || gSmst->SmmAllocatePool == nullptr) {
    return nullptr;
  }
  VOID *Buffer = nullptr;
  const EFI_STATUS Status = gSmst->SmmAllocatePool(EfiRuntimeServicesData, AllocationSize, &Buffer);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  return Buffer;
}

static BOOLEAN IsInSmram(const VOID *Buffer) {
  const UINT64 Address = reinterpret_cast<UINT64>(Buffer);
  for (UINTN Index = 0; Index < mSmramRangeCount; Index++) {
    const EFI_SMRAM_DESCRIPTOR &Range = mSmramRanges[Index];
    if (Range.CpuStart <= Address && Address - Range.CpuStart < Range.PhysicalSize) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS ReleasePool(VOID *Buffer) {
  // Every block this driver releases came from the SMM pool. Without an SMRAM range list
  // (none yet, none allocated, or one with no entry) there is nothing to check it against.
  // A block outside the listed ranges is not one of them: handing it to the SMM pool would
  // let memory outside SMRAM into SMRAM's free list, and the boot-services pool is a
  // callout once start-up is over. It is kept, and the error is the caller's to report.
  if (gSmst == nullptr || (mSmramRangeCount != 0 && !IsInSmram(Buffer))) {
    return EFI_INVALID_PARAMETER;
  }
  return gSmst->SmmFreePool(Buffer);
}

VOID FreePool(VOID *Buffer) {
  ASSERT_EFI_ERROR(ReleasePool(Buffer));
}
