// Delivery of status codes with an extended-data record, to the SMM status code service or,
// while that is not found, to the boot-time runtime protocol.
#pragma once

#include "Protocol/SmmStatusCode.h"

extern EFI_SMM_STATUS_CODE_PROTOCOL *mSmmStatusCode;
extern EFI_SMM_REPORT_STATUS_CODE mSmmReportStatusCode;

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
