// The image entry point and the start-up and exit sequence around the driver entry.
#pragma once

#include "Platform/BaseLib.h"
#include "Uefi/UefiTables.h"

extern EFI_STATUS mServiceEntryStatus;
extern BASE_LIBRARY_JUMP_BUFFER mServiceEntryContext;
// TRUE once the SMM access protocol has described SMRAM as it should, whether or not the
// range list could then be kept.
extern BOOLEAN mSmramDescribed;

extern "C" EFI_STATUS EFIAPI SmbusImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID RunStartupSteps(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS RunServiceEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[noreturn]] VOID LeaveServiceEntry(EFI_STATUS Status);
VOID RunReleaseSteps(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The steps of this module; the others belong to the libraries they set up.
EFI_STATUS InitBootServiceTables(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS InitSmmServiceTable(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS InitSmramRangeList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS InitRuntimeServiceTable(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS InitPcdAccess(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS InitHobListPointer(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS InitPciExpressBase(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS ReleasePcdAccess(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS ReleaseSmramRangeList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
