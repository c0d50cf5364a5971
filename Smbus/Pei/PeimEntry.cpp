/*
 * Starts the libraries in PEI, publishes a measured time-stamp counter rate for later phases and
 * installs the SMBus PPI, whose Execute forwards to the shared transaction engine. SmbusPeimEntry
 * stores the PEI services pointer, runs the step table, then installs the PPI. A non-null gSmst is
 * the sign, used throughout, that the PEI services were found usable.
 */
#include "Smbus/Pei/PeimEntry.h"

#include "DebugLib.h"
#include "Guid/TscFrequency.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Platform/HobLib.h"
#include "Platform/MemoryLib.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"
#include "Ppi/Smbus2.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusTransaction.h"
#include "Smbus/Pei/PeiPhaseTable.h"
#include "Smbus/Smm/SmbusImageEntry.h"
#include "Smbus/Smm/SmbusServiceRecord.h"

namespace {

// One pool block holds the PPI and its descriptor together, because the PPI database keeps
// pointers to them rather than copies. Both must outlive the entry.
struct SMBUS_PEI_RECORD {
  UINT64 Signature;
  EFI_PEI_SMBUS2_PPI Ppi;
  EFI_PEI_PPI_DESCRIPTOR Descriptor;
};

}  // namespace

// Set only once InstallPpi has succeeded, so a record that was refused is never reported as
// installed.
MODULE_STATE static SMBUS_PEI_RECORD *mSmbusPeiRecord;

static EFI_STATUS InitPeiServiceTables(EFI_HANDLE FileHandle, EFI_SYSTEM_TABLE *) {
  gImageHandle = FileHandle;
  ASSERT_NOT_NULL(gImageHandle);
  return EFI_SUCCESS;
}

static EFI_STATUS InitPeiHobListPointer(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  VOID *HobList = nullptr;
  // A non-null gSmst proves that InitPeiPhaseTable checked mPeiServices, so it may be dereferenced
  // here. This step therefore has to follow that one.
  if (gSmst != nullptr && (*mPeiServices)->GetHobList != nullptr) {
    const EFI_STATUS Status = (*mPeiServices)->GetHobList(mPeiServices, &HobList);
    ASSERT_EFI_ERROR(Status);
    if (EFI_ERROR(Status)) {
      // A failed call may have left something in HobList; null is passed on instead.
      HobList = nullptr;
    }
  }
  ASSERT_NOT_NULL(HobList);
  SetHobList(HobList);
  return EFI_SUCCESS;
}

// Later phases take the HOB before anything else (TscFrequencyInit); only a measurement
// of this module is published, never a rate it was given or the fallback.
static EFI_STATUS PublishTscFrequencyHob(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (!TscFrequencyMeasured() || gSmst == nullptr || (*mPeiServices)->CreateHob == nullptr) {
    return EFI_SUCCESS;
  }
  const UINT64 Frequency = QueryTscFrequency();
  VOID *Hob = nullptr;
  // CreateHob fills in the generic header with type and length, so only the GUID and the data are
  // written below. The size is 32 bytes: 8 for the generic header, 16 for the GUID and 8 for the
  // rate.
  const EFI_STATUS Status = (*mPeiServices)
                                ->CreateHob(mPeiServices, EFI_HOB_TYPE_GUID_EXTENSION,
                                            sizeof(EFI_HOB_GUID_TYPE) + sizeof(Frequency), &Hob);
  if (EFI_ERROR(Status) || Hob == nullptr) {
    // A success that delivered no HOB is turned into an error of its own.
    return EFI_ERROR(Status) ? Status : EFI_OUT_OF_RESOURCES;
  }
  CopyGuid(&static_cast<EFI_HOB_GUID_TYPE *>(Hob)->Name, &gTscFrequencyTableGuid);
  CopyMem(GetGuidHobData(Hob), &Frequency, sizeof(Frequency));
  return EFI_SUCCESS;
}

// The PPI's This is of its own type; the engine reads no This at all.
static EFI_STATUS EFIAPI SmbusPpiExecute(const EFI_PEI_SMBUS2_PPI *,
                                         EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                                         EFI_SMBUS_DEVICE_COMMAND Command,
                                         EFI_SMBUS_OPERATION Operation, BOOLEAN PecCheck,
                                         UINTN *Length, VOID *Buffer) {
  return SmbusHcExecute(nullptr, SlaveAddress, Command, Operation, PecCheck, Length, Buffer);
}

static EFI_STATUS InstallSmbusPpi() {
  SMBUS_PEI_RECORD *Record = nullptr;
  EFI_STATUS Status = gSmst->SmmAllocatePool(EfiBootServicesData, sizeof(SMBUS_PEI_RECORD),
                                             reinterpret_cast<VOID **>(&Record));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Clears the block first, so no field or padding keeps what the pool held before.
  ZeroMem(Record, sizeof(*Record));
  Record->Signature = SMBUS_HOST_SIGNATURE;
  Record->Ppi.Execute = SmbusPpiExecute;
  Record->Ppi.ArpDevice = SmbusHcUnsupportedAs<EFI_PEI_SMBUS2_PPI_ARPDEVICE>();
  Record->Ppi.GetArpMap = SmbusHcUnsupportedAs<EFI_PEI_SMBUS2_PPI_GETARPMAP>();
  Record->Ppi.Notify = SmbusHcUnsupportedAs<EFI_PEI_SMBUS2_PPI_NOTIFY>();
  CopyGuid(&Record->Ppi.Identifier, &gKestrelBoltSmbusControllerGuid);
  // InstallPpi walks a list of descriptors until one carries the terminate flag. This list has a
  // single entry, so without the flag the walk would run on past the end of the record.
  Record->Descriptor.Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Record->Descriptor.Guid = &gEfiPeiSmbus2PpiGuid;
  Record->Descriptor.Ppi = &Record->Ppi;
  Status = (*mPeiServices)->InstallPpi(mPeiServices, &Record->Descriptor);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mSmbusPeiRecord = Record;
  return EFI_SUCCESS;
}

// The SMM order, less the steps PEI has no use for, plus the rate's HOB (PeimEntry.h).
static constexpr STARTUP_STEP PEI_STARTUP_STEPS[] = {
    InitPeiServiceTables,
    InitPeiPhaseTable,
    InitPeiHobListPointer,
    RunLibraryStep<InitDebugMessageLevel>,
    InitPciExpressBase,
    RunLibraryStep<LocateRegisterAccess>,
    RunLibraryStep<TscFrequencyInit>,
    PublishTscFrequencyHob,
    RunLibraryStep<LoadChipsetTopology>,
};

extern "C" EFI_STATUS EFIAPI SmbusPeimEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                            const EFI_PEI_SERVICES **PeiServices) {
  // Has to come before the step table: InitPeiPhaseTable judges this pointer and the later steps
  // call through it.
  mPeiServices = PeiServices;
  RunStartupStepTable(PEI_STARTUP_STEPS, ARRAY_SIZE(PEI_STARTUP_STEPS), FileHandle, nullptr);
  // gSmst is tested first: when it is null, mPeiServices may itself be null and must not be
  // dereferenced.
  if (gSmst == nullptr || (*mPeiServices)->InstallPpi == nullptr) {
    return EFI_NOT_FOUND;
  }
  return InstallSmbusPpi();
}

UINT64 QueryPeiRecordSignature() {
  return mSmbusPeiRecord != nullptr ? mSmbusPeiRecord->Signature : 0;
}
