#include "Library/DebugMessageLevel/DebugVariables.h"

#include "Platform/ServiceTables.h"
#include "Protocol/SmmVariable.h"

// A lookup that claims success without an instance, or an instance without the member, is
// treated as not found rather than called through.
static EFI_SMM_VARIABLE_PROTOCOL *LocateSmmVariable(EFI_STATUS &LookupStatus) {
  if (gSmst == nullptr || gSmst->SmmLocateProtocol == nullptr) {
    LookupStatus = EFI_NOT_FOUND;
    return nullptr;
  }
  VOID *Instance = nullptr;
  LookupStatus = gSmst->SmmLocateProtocol(&gEfiSmmVariableProtocolGuid, nullptr, &Instance);
  auto *Variable = static_cast<EFI_SMM_VARIABLE_PROTOCOL *>(Instance);
  if (EFI_ERROR(LookupStatus) || Variable == nullptr || Variable->SmmGetVariable == nullptr) {
    if (!EFI_ERROR(LookupStatus)) {
      LookupStatus = EFI_NOT_FOUND;
    }
    return nullptr;
  }
  return Variable;
}

DEBUG_VARIABLE_READ ReadDebugVariable(const CHAR16 *Name, const EFI_GUID &VendorGuid, UINTN Size,
                                      VOID *Buffer) {
  EFI_STATUS LookupStatus;
  EFI_SMM_VARIABLE_PROTOCOL *Variable = LocateSmmVariable(LookupStatus);
  UINTN DataSize = Size;
  if (Variable != nullptr) {
    return {TRUE, Variable->SmmGetVariable(Name, &VendorGuid, nullptr, &DataSize, Buffer)};
  }
  // The runtime services stand in only while the image entry runs: afterwards the call
  // would leave SMRAM, and the store counts as not reached.
  if (ImageEntryReturned() || gRT == nullptr || gRT->GetVariable == nullptr) {
    return {FALSE, LookupStatus};
  }
  return {TRUE, gRT->GetVariable(Name, &VendorGuid, nullptr, &DataSize, Buffer)};
}
