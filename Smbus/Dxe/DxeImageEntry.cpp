/*
 * Runs the start-up steps and then installs the service record under the protocol's GUID. Steps
 * build on earlier ones: InitBootPhaseTable needs the gBS that InitBootServiceTables stores.
 */
#include "Smbus/Dxe/DxeImageEntry.h"

#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Dxe/BootPhaseTable.h"
#include "Smbus/Smm/SmbusImageEntry.h"
#include "Smbus/Smm/SmbusServiceRecord.h"

// The SMM order, less the steps DXE has no use for (DxeImageEntry.h says why).
static constexpr STARTUP_STEP DXE_STARTUP_STEPS[] = {
    InitBootServiceTables,
    InitBootPhaseTable,
    InitRuntimeServiceTable,
    InitPcdAccess,
    InitHobListPointer,
    RunLibraryStep<InitDebugMessageLevel>,
    InitPciExpressBase,
    RunLibraryStep<LocateRegisterAccess>,
    RunLibraryStep<TscFrequencyInit>,
    RunLibraryStep<LoadChipsetTopology>,
};

extern "C" EFI_STATUS EFIAPI SmbusDxeImageEntry(EFI_HANDLE ImageHandle,
                                                EFI_SYSTEM_TABLE *SystemTable) {
  RunStartupStepTable(DXE_STARTUP_STEPS, ARRAY_SIZE(DXE_STARTUP_STEPS), ImageHandle, SystemTable);
  // A null gSmst is how a failed InitBootPhaseTable shows, since that step returns EFI_SUCCESS
  // either way.
  const EFI_STATUS Status =
      gSmst == nullptr ? EFI_NOT_FOUND : InstallServiceRecord(&gEfiSmbusHcProtocolGuid);
  if (EFI_ERROR(Status)) {
    // A driver whose entry fails is unloaded, so what InitPcdAccess set up is released first.
    ReleasePcdAccess(ImageHandle, SystemTable);
  }
  return Status;
}
