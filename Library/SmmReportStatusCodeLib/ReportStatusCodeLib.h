// Delivery of status codes with an extended-data record, to the SMM status code service or,
// while that is not found and the image entry runs, to the boot-time runtime protocol. After
// the image entry has returned, a report the SMM service cannot take is dropped: a platform
// without that service sees none of the driver's run-time reports.
#pragma once

#include "KestrelBoltSettings.h"
#include "Protocol/SmmStatusCode.h"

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

// Reports one status code with DataSize bytes of Data (or zeros, for a size without data) in
// an extended-data record of type DataType (the specific-data GUID when NULL), from CallerId
// (this module's file GUID when NULL). The record is taken from the pool for the delivery
// and given back before the return (a failed release is reported as a failed check), so
// nothing is left behind; the listener must not keep it. Data is only read.
//
//   the listener's answer  delivered (EFI_SUCCESS from a listener that took it)
//   EFI_UNSUPPORTED        the type is switched off, no listener was found, or
//                          MAX_NESTED_REPORTS reports are already under way inside one
//                          another (the report is dropped unseen)
//   EFI_INVALID_PARAMETER  DataSize above MAX_STATUS_CODE_DATA_SIZE (reported as a failed
//                          check first); nothing allocated or delivered
//   EFI_OUT_OF_RESOURCES   the pool had no room for the record; nothing delivered
// Data NULL with a size, or data with size 0, is reported as a failed check and delivered
// anyway, as the record would then say.
EFI_STATUS ReportStatusCodeWithData(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                    UINT32 Instance, const EFI_GUID *CallerId,
                                    const EFI_GUID *DataType, const VOID *Data, UINTN DataSize);
// Hands Record to the SMM status code service, found on the first report and kept from
// then on; while there is none, to the runtime status code protocol, looked up for every
// report and never kept. Record stays the caller's.
//   the listener's answer  delivered
//   EFI_UNSUPPORTED        the type is switched off by the build's property mask, or
//                          neither listener is there; nothing delivered
EFI_STATUS DispatchStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                              UINT32 Instance, const EFI_GUID *CallerId,
                              EFI_STATUS_CODE_DATA *Record);
// The SMM status code service's ReportStatusCode, or NULL when there is no SMM services
// table, no such protocol or no instance. Keeps the instance it found.
EFI_SMM_REPORT_STATUS_CODE FindSmmStatusCodeService();

// The most reports that may be under way inside one another. A report can start another
// (a failed data check, a failed release of its record); a release that fails every time
// would otherwise nest without end. Two keep the report of a failure inside a report; each
// level takes about 450 bytes of stack (an assertion record and its delivery), and a third
// would take Execute's deepest stack past its 2 KiB (scripts/stack-report).
inline constexpr UINT8 MAX_NESTED_REPORTS = 2;
// The largest data a record can describe: its Size field is 16 bits.
inline constexpr UINTN MAX_STATUS_CODE_DATA_SIZE = 0xFFFF;
