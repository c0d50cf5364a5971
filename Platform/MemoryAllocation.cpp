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
  // Without an SMRAM range list (none yet, none allocated, or one with no entry), every
  // block this driver holds came from the SMM pool: giving it to the boot-services pool
  // would corrupt both.
  if (IsInSmram(Buffer) || (mSmramRangeCount == 0 && gSmst != nullptr)) {
    return gSmst->SmmFreePool(Buffer);
  }
  if (gBS != nullptr) {
    return gBS->FreePool(Buffer);
  }
  return EFI_INVALID_PARAMETER;
}

VOID FreePool(VOID *Buffer) {
  ASSERT_EFI_ERROR(ReleasePool(Buffer));
}
