// The PEIM's entry: the SMM driver's start-up, in the order and with the reports of the SMM
// one wherever a step exists in PEI, then EFI_PEI_SMBUS2_PPI installed in the PPI database.
//
// | SMM step                 | PEIM                                                          |
// |--------------------------|---------------------------------------------------------------|
// | InitBootServiceTables    | replaced by InitPeiServiceTables: gImageHandle is the file   |
// |                          | handle; there is no system, boot or runtime services table    |
// | InitSmmServiceTable      | replaced by InitPeiPhaseTable: gSmst is a table over the PEI  |
// |                          | services (HOB-based pool, LocatePpi, the PEI status-code      |
// |                          | service), so the libraries run unchanged                      |
// | InitSmramRangeList       | dropped: no SMRAM; PEI pool is never given back               |
// | InitRuntimeServiceTable  | dropped: no runtime services in PEI                           |
// | InitPcdAccess            | dropped: the driver reads no configuration value, and PEI's   |
// |                          | database is not the protocols the step holds                  |
// | InitHobListPointer       | replaced by InitPeiHobListPointer: the PEI services' list     |
// | InitDebugMessageLevel    | kept: no variable service is found, so the build's default    |
// | InitPciExpressBase       | kept                                                          |
// | LocateRegisterAccess     | kept: the platform's register-access interface as a PPI under |
// |                          | the same GUID                                                 |
// | TscFrequencyInit         | kept: a HOB of an earlier PEIM first, else measured           |
// | (none)                   | PublishTscFrequencyHob: a measured rate as a GUID HOB for     |
// |                          | every later phase                                             |
// | LoadChipsetTopology      | kept                                                          |
// | jump context and exit    | dropped: the PPI install's status is returned as it is        |
// | SMM environment check    | replaced: no usable PEI services table gives EFI_NOT_FOUND    |
// | release steps            | none: nothing the PEIM holds can be given back in PEI         |
#pragma once

#include "Pi/PiPeiCis.h"

// The EFI_PEI_SMBUS2_PPI Identifier of controller 0, the one Execute drives.
inline constexpr EFI_GUID gKestrelBoltSmbusControllerGuid = {
    0x7a54c814, 0x6535, 0x4746, {0xac, 0x92, 0x5d, 0x18, 0xac, 0xe6, 0xb4, 0x50}};

//   EFI_SUCCESS            the PPI record (signature, EFI_PEI_SMBUS2_PPI, its descriptor) is
//                          in PEI pool and installed; Execute works as the SMM driver's,
//                          the other three members answer EFI_UNSUPPORTED
//   EFI_NOT_FOUND          no usable PEI services table: nothing allocated or installed
//   the pool's error       the record could not be allocated; nothing installed
//   the install's error    InstallPpi refused; reported (the record stays in PEI pool,
//                          which cannot be freed, and nothing points at it)
extern "C" EFI_STATUS EFIAPI SmbusPeimEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                            const EFI_PEI_SERVICES **PeiServices);

// The installed PPI record's signature; 0 while there is none.
UINT64 QueryPeiRecordSignature();
