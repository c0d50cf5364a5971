// The services table of the DXE phase: the libraries take pool and find protocols through
// gSmst, and in DXE that table is this one, over the boot services.
#pragma once

#include "Uefi/UefiTables.h"

// Start-up step of the DXE driver in place of the SMM services table's: points gSmst at a
// table whose pool, protocol install and protocol lookup are the boot services' (pool of
// type EfiBootServicesData, whatever type is asked: nothing of a boot-service driver lives
// past ExitBootServices). Its other members are null; no library calls them. Without boot
// services it reports that and leaves gSmst null. Always EFI_SUCCESS, as the SMM step.
EFI_STATUS InitBootPhaseTable(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
