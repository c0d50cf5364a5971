/*
 * Routes one status code record to a single listener and returns that listener's answer.
 * DispatchStatusCode checks the type against the property mask, then tries the SMM service, and
 * turns to the runtime protocol only when no SMM function is known. The function and its instance
 * are kept as a pair in module state, since the call needs both.
 */
#include "Library/SmmReportStatusCodeLib/ReportStatusCodeLib.h"
#include "Library/SmmReportStatusCodeLib/StatusCodeState.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"
#include "Protocol/StatusCode.h"

MODULE_STATE EFI_SMM_STATUS_CODE_PROTOCOL *mSmmStatusCode;
MODULE_STATE EFI_SMM_REPORT_STATUS_CODE mSmmReportStatusCode;

EFI_SMM_REPORT_STATUS_CODE FindSmmStatusCodeService() {
  if (gSmst == nullptr || gSmst->SmmLocateProtocol == nullptr) {
    return nullptr;
  }
  VOID *Instance = nullptr;
  const EFI_STATUS Status =
      gSmst->SmmLocateProtocol(&gEfiSmmStatusCodeProtocolGuid, nullptr, &Instance);
  // Stored before the status is judged; DispatchStatusCode passes it on only once a function was
  // returned with it.
  mSmmStatusCode = static_cast<EFI_SMM_STATUS_CODE_PROTOCOL *>(Instance);
  if (EFI_ERROR(Status) || mSmmStatusCode == nullptr) {
    return nullptr;
  }
  // May itself be null, which the caller takes as not found.
  return mSmmStatusCode->ReportStatusCode;
}

// The runtime protocol stands in only until the SMM service appears, so it is looked up
// for every report and never kept; and only while the image entry runs: afterwards the
// lookup and the call would leave SMRAM, and the report is dropped instead.
static EFI_STATUS ReportThroughRuntimeProtocol(EFI_STATUS_CODE_TYPE Type,
                                               EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                               const EFI_GUID *CallerId,
                                               EFI_STATUS_CODE_DATA *Record) {
  if (ImageEntryReturned() || gBS == nullptr || gBS->LocateProtocol == nullptr) {
    return EFI_UNSUPPORTED;
  }
  VOID *Interface = nullptr;
  const EFI_STATUS Status =
      gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Interface);
  const auto *Runtime = static_cast<const EFI_STATUS_CODE_PROTOCOL *>(Interface);
  if (EFI_ERROR(Status) || Runtime == nullptr || Runtime->ReportStatusCode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return Runtime->ReportStatusCode(Type, Value, Instance, CallerId, Record);
}

EFI_STATUS DispatchStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                              UINT32 Instance, const EFI_GUID *CallerId,
                              EFI_STATUS_CODE_DATA *Record) {
  // Comes before any lookup. An error code, kind 2, needs mask bit 1u << 1 = 2; kinds 0 and 4 are
  // refused under every mask.
  if (!StatusCodeTypeEnabledIn(STATUS_CODE_PROPERTY_MASK, Type)) {
    return EFI_UNSUPPORTED;
  }
  // A failed search leaves this null, so the next report searches again.
  if (mSmmReportStatusCode == nullptr) {
    mSmmReportStatusCode = FindSmmStatusCodeService();
  }
  if (mSmmReportStatusCode != nullptr) {
    return mSmmReportStatusCode(mSmmStatusCode, Type, Value, Instance, CallerId, Record);
  }
  return ReportThroughRuntimeProtocol(Type, Value, Instance, CallerId, Record);
}
