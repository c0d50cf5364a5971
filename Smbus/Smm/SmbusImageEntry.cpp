#include "Smbus/Smm/SmbusImageEntry.h"

#include "DebugLib.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Smm/ServiceEntryState.h"
#include "Smbus/Smm/SmbusServiceRecord.h"

MODULE_STATE EFI_STATUS mServiceEntryStatus;
MODULE_STATE BASE_LIBRARY_JUMP_BUFFER mServiceEntryContext;

// The value LongJump hands back to the recorded context: all bits set.
static constexpr UINTN SERVICE_ENTRY_JUMP_VALUE = ~static_cast<UINTN>(0);

// Without an SMM services table, or with an SMM access protocol that is missing or does not
// describe SMRAM, the driver would allocate through a null table or run on a platform it
// cannot trust: the start is ended with this status instead. A range list that could not
// be allocated is no reason: releases then all go to the SMM pool, where every block the
// driver holds comes from.
static constexpr EFI_STATUS SMM_ENVIRONMENT_MISSING = EFI_NOT_FOUND;

// Each step only reads what the steps before it have set, so the order is fixed.
static constexpr STARTUP_STEP STARTUP_STEPS[] = {
    InitBootServiceTables,
    InitSmmServiceTable,
    InitSmramRangeList,
    InitRuntimeServiceTable,
    InitPcdAccess,
    InitHobListPointer,
    RunLibraryStep<InitDebugMessageLevel>,
    InitPciExpressBase,
    RunLibraryStep<LocateRegisterAccess>,
    RunLibraryStep<TscFrequencyInit>,
    RunLibraryStep<LoadChipsetTopology>,
};
static_assert(ARRAY_SIZE(STARTUP_STEPS) == 11);

VOID RunStartupSteps(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunStartupStepTable(STARTUP_STEPS, ARRAY_SIZE(STARTUP_STEPS), ImageHandle, SystemTable);
}

VOID RunStartupStepTable(const STARTUP_STEP *Steps, UINTN Count, EFI_HANDLE ImageHandle,
                         EFI_SYSTEM_TABLE *SystemTable) {
  for (UINTN Index = 0; Index < Count; Index++) {
    const EFI_STATUS Status = Steps[Index](ImageHandle, SystemTable);
    // A failed step is reported and the next one still runs.
    ASSERT_EFI_ERROR(Status);
  }
}

static BOOLEAN SmmEnvironmentReady() {
  return gSmst != nullptr && mSmramDescribed;
}

EFI_STATUS RunServiceEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  mServiceEntryStatus = EFI_LOAD_ERROR;
  if (SetJump(&mServiceEntryContext) == 0) {
    if (!SmmEnvironmentReady()) {
      LeaveServiceEntry(SMM_ENVIRONMENT_MISSING);
    }
    LeaveServiceEntry(SmbusServiceEntry(ImageHandle, SystemTable));
  }
  return mServiceEntryStatus;
}

VOID LeaveServiceEntry(EFI_STATUS Status) {
  // A success replaces anything; an error never replaces an earlier success.
  if (!EFI_ERROR(Status) || EFI_ERROR(mServiceEntryStatus)) {
    mServiceEntryStatus = Status;
  }
  LongJump(&mServiceEntryContext, SERVICE_ENTRY_JUMP_VALUE);
}

VOID RunReleaseSteps(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The reverse order of the steps that hold something.
  ReleasePcdAccess(ImageHandle, SystemTable);
  ReleaseSmramRangeList(ImageHandle, SystemTable);
}

extern "C" EFI_STATUS EFIAPI SmbusImageEntry(EFI_HANDLE ImageHandle,
                                             EFI_SYSTEM_TABLE *SystemTable) {
  RunStartupSteps(ImageHandle, SystemTable);
  const EFI_STATUS Status = RunServiceEntry(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    RunReleaseSteps(ImageHandle, SystemTable);
  }
  NoteImageEntryReturned();
  return Status;
}
