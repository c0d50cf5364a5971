#include "DebugLib.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"

UINTN AsciiStringLength(const CHAR8 *String) {
  ASSERT_NOT_NULL(String);
  // The check only reports: an absent string counts as empty rather than being read.
  if (String == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  // Bounded by the terminator: an over-long string is reported, never refused.
  while (String[Length] != '\0') {
    if (MAX_ASCII_STRING_LENGTH != 0 && Length > MAX_ASCII_STRING_LENGTH) {
      ASSERT_UNREACHABLE();
    }
    Length++;
  }
  return Length;
}

UINTN AsciiStringSize(const CHAR8 *String) {
  return AsciiStringLength(String) + 1;
}
