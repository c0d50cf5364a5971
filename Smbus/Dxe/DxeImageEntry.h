// The DXE driver's image entry: the SMM driver's start-up, in the order and with the reports
// of the SMM one wherever a step exists in DXE, then EFI_SMBUS_HC_PROTOCOL installed in the
// DXE protocol database under gEfiSmbusHcProtocolGuid.
//
// | SMM step                 | DXE driver                                                    |
// |--------------------------|---------------------------------------------------------------|
// | InitBootServiceTables    | kept                                                          |
// | InitSmmServiceTable      | replaced by InitBootPhaseTable: gSmst is a table over the     |
// |                          | boot services (pool, protocol install and lookup), so the     |
// |                          | libraries run unchanged                                       |
// | InitSmramRangeList       | dropped: there is no SMRAM; every block goes back to the boot |
// |                          | services' pool it came from                                   |
// | InitRuntimeServiceTable  | kept                                                          |
// | InitPcdAccess            | kept (outside SMM, a boot-service image: no event)            |
// | InitHobListPointer       | kept                                                          |
// | InitDebugMessageLevel    | kept: the variables through the runtime services              |
// | InitPciExpressBase       | kept                                                          |
// | LocateRegisterAccess     | kept: the platform's protocol in the DXE database             |
// | TscFrequencyInit         | kept: a rate published in PEI (HOB) or DXE (table) first      |
// | LoadChipsetTopology      | kept                                                          |
// | jump context and exit    | dropped: the driver entry's status is returned as it is       |
// | SMM environment check    | replaced: no boot services gives EFI_NOT_FOUND                |
// | release steps            | ReleasePcdAccess only                                         |
#pragma once

#include "Uefi/UefiTables.h"

//   EFI_SUCCESS            the service record is in boot-services pool and its
//                          EFI_SMBUS_HC_PROTOCOL installed on a new handle; kept until
//                          ExitBootServices. Status codes after the entry still go to the
//                          runtime status-code protocol: DXE code may call boot services.
//   EFI_NOT_FOUND          no boot services table: nothing allocated or installed
//   EFI_OUT_OF_RESOURCES   the record could not be allocated (or the pool's own error)
//   or the pool's error
//   the install's error    InstallProtocolInterface refused; reported, the record freed
extern "C" EFI_STATUS EFIAPI SmbusDxeImageEntry(EFI_HANDLE ImageHandle,
                                                EFI_SYSTEM_TABLE *SystemTable);
