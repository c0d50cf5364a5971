// Delivery of status codes with an extended-data record, to the SMM status code service or,
// while that is not found, to the boot-time runtime protocol.
#pragma once

#include "KestrelBoltSettings.h"
#include "Protocol/SmmStatusCode.h"

extern EFI_SMM_STATUS_CODE_PROTOCOL *mSmmStatusCode;
extern EFI_SMM_REPORT_STATUS_CODE mSmmReportStatusCode;

// Whether a status code type may be reported under a given property mask: its low byte
// names progress (1), error (2) or debug (3) codes, each switched by one bit.
constexpr BOOLEAN StatusCodeTypeEnabledIn(UINT8 PropertyMask, EFI_STATUS_CODE_TYPE Type) {
  const UINT32 Kind = Type & EFI_STATUS_CODE_TYPE_MASK;
  if (Kind < EFI_PROGRESS_CODE || Kind > EFI_DEBUG_CODE) {
    return FALSE;
  }
  return (PropertyMask & (1u << (Kind - 1))) != 0 ? TRUE : FALSE;
}

BOOLEAN ProgressCodesEnabled();
BOOLEAN ErrorCodesEnabled();
BOOLEAN DebugCodesEnabled();

EFI_STATUS ReportStatusCodeWithData(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                    UINT32 Instance, const EFI_GUID *CallerId,
                                    const EFI_GUID *DataType, const VOID *Data, UINTN DataSize);
EFI_STATUS DispatchStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                              UINT32 Instance, const EFI_GUID *CallerId,
                              EFI_STATUS_CODE_DATA *Record);
EFI_SMM_REPORT_STATUS_CODE FindSmmStatusCodeService();

// The most reports that may be under way inside one another. A report can start another
// (a failed data check, a failed release of its record); a release that fails every time
// would otherwise nest without end. Two keep the report of a failure inside a report; each
// level takes about 450 bytes of stack (an assertion record and its delivery), and a third
// would take Execute's deepest stack past its 2 KiB (scripts/stack-report).
inline constexpr UINT8 MAX_NESTED_REPORTS = 2;
// The largest data a record can describe: its Size field is 16 bits.
inline constexpr UINTN MAX_STATUS_CODE_DATA_SIZE = 0xFFFF;
