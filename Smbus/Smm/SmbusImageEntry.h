// The image entry point and the start-up and exit sequence around the driver entry.
#pragma once

#include "Uefi/UefiTables.h"

// The image entry point the firmware calls once. It runs every start-up step in order
// (RunStartupSteps), then the driver entry (RunServiceEntry), and after an error the
// release steps (RunReleaseSteps). A start-up step that fails is reported as a failed
// status check and the next step still runs; only the driver entry decides the status.
//
//   EFI_SUCCESS            the service record is in SMRAM and its EFI_SMBUS_HC_PROTOCOL is
//                          installed in the SMM protocol database on a new handle. Kept for
//                          the life of the driver: the record, the SMRAM range list, the
//                          configuration-database pointers (and, for a runtime image outside
//                          SMM, the address-change event).
//   EFI_NOT_FOUND          there is no SMM services table, or no SMM access protocol that
//                          describes SMRAM: nothing was allocated in SMRAM or installed
//   EFI_OUT_OF_RESOURCES   the service record could not be allocated (or the pool's own
//   or the pool's error    error); nothing was installed
//   the install's error    SmmInstallProtocolInterface refused the protocol; the record went
//                          back to the SMM pool
// After any error the release steps have returned the SMRAM range list and closed the
// address-change event. What the libraries' steps set up stays in the module variables
// (debug level, TSC rate, register-access pointer, topology copy), and a TSC rate this
// driver published stays in the configuration table with its 8-byte boot-services block:
// later modules may already have read it.
extern "C" EFI_STATUS EFIAPI SmbusImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Each step in turn; a failed one is reported and the next still runs. Never fails.
VOID RunStartupSteps(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

typedef EFI_STATUS (*STARTUP_STEP)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// The libraries' steps need none of the image's arguments.
template <EFI_STATUS (*LibraryStep)()>
EFI_STATUS RunLibraryStep(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return LibraryStep();
}
// The loop of RunStartupSteps over any phase's table of steps: every phase's start-up makes
// the same status check after a failed step, from here.
VOID RunStartupStepTable(const STARTUP_STEP *Steps, UINTN Count, EFI_HANDLE ImageHandle,
                         EFI_SYSTEM_TABLE *SystemTable);
// Records a context, checks the SMM environment (EFI_NOT_FOUND without it) and runs
// SmbusServiceEntry; answers what LeaveServiceEntry last kept (EFI_LOAD_ERROR if nothing).
EFI_STATUS RunServiceEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Keeps Status (a success replaces anything, an error only an earlier error) and returns to
// the context RunServiceEntry recorded.
[[noreturn]] VOID LeaveServiceEntry(EFI_STATUS Status);
// The reverse of the steps that hold something: the configuration-database event, then the
// SMRAM range list. Safe after steps that never ran or failed.
VOID RunReleaseSteps(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The boot services' protocol lookup, *Interface cleared first, or EFI_NOT_FOUND when there
// are no boot services to ask: a step after a missing table must not fault.
EFI_STATUS LocateBootProtocol(const EFI_GUID *Protocol, VOID **Interface);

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
