/*
 * Puts the PEI services behind the SMM table's interface, so code written against gSmst can run in
 * PEI. Calls made through gSmst end in mPeiServices, which must be set before InitPeiPhaseTable
 * runs. A lookup is answered either from this module's own status-code interface or from the PPI
 * database.
 */
#include "Smbus/Pei/PeiPhaseTable.h"

#include "DebugLib.h"
#include "Platform/MemoryLib.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"
#include "Protocol/SmmStatusCode.h"

// Kept as the double pointer because each PEI service takes it as its first argument.
MODULE_STATE const EFI_PEI_SERVICES **mPeiServices;
MODULE_STATE static EFI_SMM_SYSTEM_TABLE2 mPeiPhaseTable;
MODULE_STATE static EFI_SMM_STATUS_CODE_PROTOCOL mPeiStatusCode;

// The memory type is dropped: the PEI AllocatePool has no parameter for one.
static EFI_STATUS EFIAPI PeiPhaseAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  return (*mPeiServices)->AllocatePool(mPeiServices, Size, Buffer);
}

// PEI pool lives in the HOB list until the list is gone: there is nothing to give back.
static EFI_STATUS EFIAPI PeiPhaseFreePool(VOID *) {
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI PeiReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL *,
                                             EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                             UINT32 Instance, const EFI_GUID *CallerId,
                                             EFI_STATUS_CODE_DATA *Data) {
  return (*mPeiServices)->ReportStatusCode(mPeiServices, Type, Value, Instance, CallerId, Data);
}

// The registration argument is ignored, as LocatePpi has no counterpart. The null passed to it
// means the PPI's descriptor is not wanted.
static EFI_STATUS EFIAPI PeiPhaseLocate(const EFI_GUID *Guid, VOID *, VOID **Interface) {
  if (CompareGuid(Guid, &gEfiSmmStatusCodeProtocolGuid)) {
    *Interface = &mPeiStatusCode;
    return EFI_SUCCESS;
  }
  return (*mPeiServices)->LocatePpi(mPeiServices, Guid, 0, nullptr, Interface);
}

EFI_STATUS InitPeiPhaseTable(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // The order matters: each test guards the dereference in the next one.
  const BOOLEAN Usable = mPeiServices != nullptr && *mPeiServices != nullptr &&
                         (*mPeiServices)->Hdr.Signature == PEI_SERVICES_SIGNATURE;
  ASSERT(Usable);
  if (!Usable || (*mPeiServices)->AllocatePool == nullptr ||
      (*mPeiServices)->LocatePpi == nullptr || (*mPeiServices)->ReportStatusCode == nullptr) {
    return EFI_SUCCESS;
  }
  mPeiPhaseTable.SmmAllocatePool = PeiPhaseAllocatePool;
  mPeiPhaseTable.SmmFreePool = PeiPhaseFreePool;
  mPeiPhaseTable.SmmLocateProtocol = PeiPhaseLocate;
  mPeiStatusCode.ReportStatusCode = PeiReportStatusCode;
  gSmst = &mPeiPhaseTable;
  return EFI_SUCCESS;
}
