#include "Smbus/Smm/SmbusServiceRecord.h"

#include "DebugLib.h"
#include "Platform/MemoryAllocation.h"
#include "Platform/MemoryLib.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusTransaction.h"
#include "Smbus/Controller/SmbusWaitDone.h"
#include "Smbus/Smm/ServiceRecordState.h"

MODULE_STATE SMBUS_HOST_RECORD *mSmbusHostRecord;

// One routine stands in three slots with different parameter lists. It reads none of its
// arguments, and under the EFI calling convention the caller cleans up, so any of the three
// may call it; clang's function-type check would still object to each such call.
#if defined(__clang__)
#define SMBUS_ANY_SIGNATURE __attribute__((no_sanitize("function")))
#else
#define SMBUS_ANY_SIGNATURE
#endif

SMBUS_ANY_SIGNATURE EFI_STATUS EFIAPI SmbusHcUnsupported() {
  return EFI_UNSUPPORTED;
}

EFI_STATUS SmbusServiceEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  return InstallServiceRecord(&gEfiSmmSmbusProtocolGuid);
}

EFI_STATUS InstallServiceRecord(const EFI_GUID *Protocol) {
  // Without the SMM services table there is no SMRAM pool to take the record from.
  if (gSmst == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const EFI_STATUS AllocationStatus =
      gSmst->SmmAllocatePool(EfiRuntimeServicesData, sizeof(SMBUS_HOST_RECORD),
                             reinterpret_cast<VOID **>(&mSmbusHostRecord));
  if (EFI_ERROR(AllocationStatus)) {
    return AllocationStatus;
  }
  if (mSmbusHostRecord == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  SMBUS_HOST_RECORD &Record = *mSmbusHostRecord;
  ZeroMem(&Record, sizeof(Record));
  Record.Signature = SMBUS_HOST_SIGNATURE;
  Record.RegRead = SmbusRegRead;
  Record.RegWrite = SmbusRegWrite;
  Record.WaitDone = SmbusWaitDone;
  Record.SmbusHc.Execute = SmbusHcExecute;
  Record.SmbusHc.ArpDevice = SmbusHcUnsupportedAs<EFI_SMBUS_HC_PROTOCOL_ARP_DEVICE>();
  Record.SmbusHc.GetArpMap = SmbusHcUnsupportedAs<EFI_SMBUS_HC_PROTOCOL_GET_ARP_MAP>();
  Record.SmbusHc.Notify = SmbusHcUnsupportedAs<EFI_SMBUS_HC_PROTOCOL_NOTIFY>();

  const EFI_STATUS Status = gSmst->SmmInstallProtocolInterface(
      &Record.Handle, Protocol, EFI_NATIVE_INTERFACE, &Record.SmbusHc);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    // Nothing was published, so nothing can reach the record: it goes back, and the
    // image takes the error path with its release steps.
    FreePool(mSmbusHostRecord);
    mSmbusHostRecord = nullptr;
    return Status;
  }
  return EFI_SUCCESS;
}

UINT64 QueryServiceRecordSignature() {
  return mSmbusHostRecord != nullptr ? mSmbusHostRecord->Signature : 0;
}
