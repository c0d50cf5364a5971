// The SMM status code service as DispatchStatusCode keeps it, for the library's files and
// its white-box tests only.
#pragma once

#include "Protocol/SmmStatusCode.h"

// NULL until the first report finds the service; then kept for every report.
extern EFI_SMM_STATUS_CODE_PROTOCOL *mSmmStatusCode;
extern EFI_SMM_REPORT_STATUS_CODE mSmmReportStatusCode;
