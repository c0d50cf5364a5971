// The SMM status code listener: the driver's only way to speak. Every report it delivers
// is printed on the debug console while the report call runs.
#pragma once

#include "Protocol/SmmStatusCode.h"

EFI_SMM_STATUS_CODE_PROTOCOL *StatusCodeListener();
// Reports that were neither an assertion nor a debug message.
UINTN StatusCodeOtherReports();
