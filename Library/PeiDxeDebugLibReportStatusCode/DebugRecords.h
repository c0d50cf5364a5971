// The assertion and debug message records that failed checks and messages become.
#pragma once

#include "Guid/StatusCodeDataType.h"
#include "Pi/PiStatusCode.h"

inline constexpr EFI_STATUS_CODE_TYPE ASSERT_REPORT_TYPE = EFI_ERROR_CODE | EFI_ERROR_UNRECOVERED;
inline constexpr EFI_STATUS_CODE_VALUE ASSERT_REPORT_VALUE =
    EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_EC_ILLEGAL_SOFTWARE_STATE;
inline constexpr EFI_STATUS_CODE_TYPE DEBUG_REPORT_TYPE = EFI_DEBUG_CODE;
inline constexpr EFI_STATUS_CODE_VALUE DEBUG_REPORT_VALUE = EFI_SOFTWARE_DXE_BS_DRIVER;

VOID ReportAssertion(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Expression);
// ReportAssertion for a check site: with NotNull, the expression is Expression followed by
// CHECK_SITE_NOT_NULL_TAIL, fitted and cut as one text.
VOID ReportCheckAssertion(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Expression,
                          BOOLEAN NotNull);
VOID ReportDebugMessage(UINTN ErrorLevel, const CHAR8 *Format, VA_LIST Arguments,
                        BASE_LIST PackedArguments);
UINTN AsciiStringLength(const CHAR8 *String);
UINTN AsciiStringSize(const CHAR8 *String);
