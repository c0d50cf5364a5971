/*
 * Puts the boot services behind the SMM table's interface, so code written against gSmst runs
 * outside SMM. Each wrapper passes its arguments straight on to gBS, which it reads at call time,
 * so gBS has to be set before InitBootPhaseTable runs and must stay valid afterwards. The table is
 * static and gSmst keeps pointing into this module.
 */
#include "Smbus/Dxe/BootPhaseTable.h"

#include "DebugLib.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"

MODULE_STATE static EFI_SMM_SYSTEM_TABLE2 mBootPhaseTable;

static EFI_STATUS EFIAPI BootPhaseAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  return gBS->AllocatePool(EfiBootServicesData, Size, Buffer);
}

static EFI_STATUS EFIAPI BootPhaseFreePool(VOID *Buffer) {
  return gBS->FreePool(Buffer);
}

static EFI_STATUS EFIAPI BootPhaseInstallProtocolInterface(EFI_HANDLE *Handle,
                                                           const EFI_GUID *Protocol,
                                                           EFI_INTERFACE_TYPE Type,
                                                           VOID *Interface) {
  return gBS->InstallProtocolInterface(Handle, Protocol, Type, Interface);
}

static EFI_STATUS EFIAPI BootPhaseLocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                                 VOID **Interface) {
  return gBS->LocateProtocol(Protocol, Registration, Interface);
}

EFI_STATUS InitBootPhaseTable(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ASSERT_NOT_NULL(gBS);
  // The wrappers call through these four pointers without a check of their own, so one missing
  // member keeps the whole table from being published.
  if (gBS == nullptr || gBS->AllocatePool == nullptr || gBS->FreePool == nullptr ||
      gBS->InstallProtocolInterface == nullptr || gBS->LocateProtocol == nullptr) {
    return EFI_SUCCESS;
  }
  mBootPhaseTable.SmmAllocatePool = BootPhaseAllocatePool;
  mBootPhaseTable.SmmFreePool = BootPhaseFreePool;
  mBootPhaseTable.SmmInstallProtocolInterface = BootPhaseInstallProtocolInterface;
  mBootPhaseTable.SmmLocateProtocol = BootPhaseLocateProtocol;
  // Set last, so gSmst never leads to a half-filled table.
  gSmst = &mBootPhaseTable;
  return EFI_SUCCESS;
}
