// The SMM core stand-in: an SMRAM arena in ordinary memory with a pool carved from it, an
// SMM protocol database, the SMM services table, and the SMM base and access protocols
// that the driver finds through the boot services. The driver runs outside real SMM; to
// it this is indistinguishable from a PI SMM core that dispatched it.
#pragma once

#include "Pi/PiSmmCis.h"

inline constexpr UINTN SMRAM_ARENA_PAGES = 256;  // 1 MiB
inline constexpr UINTN SMM_PROTOCOL_LIMIT = 32;

// Allocates the arena and builds the services table; then publishes SMM base 2 and SMM
// access 2 in the UEFI protocol database. Fails when the firmware already has either, as
// the driver would find that one instead.
EFI_STATUS SmmCoreStart(EFI_BOOT_SERVICES *BootServices);

EFI_SMM_SYSTEM_TABLE2 *SmmCoreServices();
EFI_STATUS SmmCoreInstall(const EFI_GUID &Protocol, VOID *Interface);
VOID *SmmCoreLocate(const EFI_GUID &Protocol);

// Blocks of the SMM pool in use, and how many allocations it refused.
UINTN SmmPoolBlocksInUse();
UINTN SmmPoolFailures();
