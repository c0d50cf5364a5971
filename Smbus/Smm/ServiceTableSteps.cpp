// The start-up steps that establish the firmware table pointers and the SMRAM range list,
// and the release of that list.
#include "DebugLib.h"
#include "Platform/MemoryAllocation.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"
#include "Protocol/SmmAccess2.h"
#include "Protocol/SmmBase2.h"
#include "Smbus/Smm/ServiceEntryState.h"
#include "Smbus/Smm/SmbusImageEntry.h"

MODULE_STATE BOOLEAN mSmramDescribed;

EFI_STATUS InitBootServiceTables(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  ASSERT_NOT_NULL(gImageHandle);
  gST = SystemTable;
  ASSERT_NOT_NULL(gST);
  gBS = gST != nullptr ? gST->BootServices : nullptr;
  ASSERT_NOT_NULL(gBS);
  return EFI_SUCCESS;
}

EFI_STATUS LocateBootProtocol(const EFI_GUID *Protocol, VOID **Interface) {
  *Interface = nullptr;
  if (gBS == nullptr || gBS->LocateProtocol == nullptr) {
    return EFI_NOT_FOUND;
  }
  return gBS->LocateProtocol(Protocol, nullptr, Interface);
}

EFI_STATUS InitSmmServiceTable(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  EFI_SMM_BASE2_PROTOCOL *SmmBase2 = nullptr;
  const EFI_STATUS Status =
      LocateBootProtocol(&gEfiSmmBase2ProtocolGuid, reinterpret_cast<VOID **>(&SmmBase2));
  ASSERT_EFI_ERROR(Status);
  ASSERT_NOT_NULL(SmmBase2);
  if (!EFI_ERROR(Status) && SmmBase2 != nullptr && SmmBase2->GetSmstLocation != nullptr) {
    // A failed call may leave anything behind: only a success is taken as the table.
    EFI_SMM_SYSTEM_TABLE2 *Smst = nullptr;
    if (!EFI_ERROR(SmmBase2->GetSmstLocation(SmmBase2, &Smst))) {
      gSmst = Smst;
    }
  }
  ASSERT_NOT_NULL(gSmst);
  return EFI_SUCCESS;
}

EFI_STATUS InitSmramRangeList(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  EFI_SMM_ACCESS2_PROTOCOL *SmmAccess = nullptr;
  EFI_STATUS Status =
      LocateBootProtocol(&gEfiSmmAccess2ProtocolGuid, reinterpret_cast<VOID **>(&SmmAccess));
  ASSERT_EFI_ERROR(Status);
  ASSERT_NOT_NULL(SmmAccess);
  if (EFI_ERROR(Status) || SmmAccess == nullptr) {
    return EFI_SUCCESS;
  }
  ASSERT_NOT_NULL(SmmAccess->GetCapabilities);
  if (SmmAccess->GetCapabilities == nullptr) {
    return EFI_SUCCESS;
  }

  UINTN Size = 0;
  Status = SmmAccess->GetCapabilities(SmmAccess, &Size, nullptr);
  ASSERT(Status == EFI_BUFFER_TOO_SMALL);
  // Anything but a size for at least one descriptor leaves no list to keep.
  ASSERT(Size >= sizeof(EFI_SMRAM_DESCRIPTOR));
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(EFI_SMRAM_DESCRIPTOR)) {
    return EFI_SUCCESS;
  }
  mSmramDescribed = TRUE;

  // Without the buffer the start goes on with no list: until there is one, every release
  // goes to the SMM pool, which is where all of this driver's blocks come from.
  EFI_SMRAM_DESCRIPTOR *Ranges = static_cast<EFI_SMRAM_DESCRIPTOR *>(AllocatePool(Size));
  ASSERT_NOT_NULL(Ranges);
  if (Ranges == nullptr) {
    return EFI_SUCCESS;
  }
  const UINTN AllocatedSize = Size;
  Status = SmmAccess->GetCapabilities(SmmAccess, &Size, Ranges);
  ASSERT_EFI_ERROR(Status);
  // Only descriptors that were both filled in and allocated are read; a second answer that
  // differs from the first may claim more than the buffer holds, or less than one entry.
  const UINTN Count = (Size < AllocatedSize ? Size : AllocatedSize) / sizeof(EFI_SMRAM_DESCRIPTOR);
  ASSERT(Count != 0);
  if (EFI_ERROR(Status) || Count == 0) {
    // The buffer holds no descriptors. It is returned while mSmramRanges is still empty,
    // which sends it back to the SMM pool it came from.
    mSmramDescribed = FALSE;
    FreePool(Ranges);
    return EFI_SUCCESS;
  }
  mSmramRanges = Ranges;
  mSmramRangeCount = Count;
  return EFI_SUCCESS;
}

EFI_STATUS InitRuntimeServiceTable(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  gRT = SystemTable != nullptr ? SystemTable->RuntimeServices : nullptr;
  ASSERT_NOT_NULL(gRT);
  return EFI_SUCCESS;
}

EFI_STATUS ReleaseSmramRangeList(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (mSmramRanges != nullptr) {
    // The list still describes SMRAM while it is released, so the buffer, which lies in
    // SMRAM, goes back to the SMM pool.
    FreePool(mSmramRanges);
    mSmramRanges = nullptr;
    mSmramRangeCount = 0;
  }
  return EFI_SUCCESS;
}
