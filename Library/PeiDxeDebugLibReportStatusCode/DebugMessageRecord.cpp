#include "DebugLib.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"
#include "Library/SmmReportStatusCodeLib/ReportStatusCodeLib.h"

VOID ReportDebugMessage(UINTN ErrorLevel, const CHAR8 *Format, VA_LIST Arguments,
                        BASE_LIST PackedArguments) {
  ASSERT_NOT_NULL(Format);
  // A listener would dereference the format: a message without one ends at its assertion.
  if (Format == nullptr) {
    return;
  }
  if ((ErrorLevel & GetDebugMessageLevel()) == 0) {
    return;
  }
  // The record carries addresses only: the listener formats while this call is running.
  DEBUG_MESSAGE_RECORD Record = {};
  Record.ErrorLevel = static_cast<UINT32>(ErrorLevel);
  Record.Format = Format;
  Record.VaListMarker = Arguments;
  Record.BaseListMarker = PackedArguments;

  if (DebugCodesEnabled()) {
    ReportStatusCodeWithData(DEBUG_REPORT_TYPE, DEBUG_REPORT_VALUE, 0, nullptr,
                             &gDebugMessageDataGuid, &Record, sizeof(Record));
  }
}
