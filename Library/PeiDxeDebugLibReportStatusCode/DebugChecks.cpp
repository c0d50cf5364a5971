#include "DebugLib.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"

BOOLEAN AssertionsEnabled() {
  return AssertionsEnabledIn(PcdDebugPropertyMask);
}

BOOLEAN DebugMessagesEnabled() {
  return DebugMessagesEnabledIn(PcdDebugPropertyMask);
}

BOOLEAN DebugLevelAllowed(UINTN Level) {
  return (Level & FIXED_DEBUG_PRINT_MASK) != 0 ? TRUE : FALSE;
}

// What follows an assertion's report under the mask.
static VOID StopAfterAssertion(UINT8 PropertyMask, const DEBUG_ASSERT_STOP &Stop) {
  if ((PropertyMask & DEBUG_PROPERTY_ASSERT_BREAKPOINT) != 0) {
    Stop.Break();
    return;
  }
  if ((PropertyMask & DEBUG_PROPERTY_ASSERT_DEADLOOP) != 0) {
    if (DebugMessagesEnabledIn(PropertyMask) && DebugLevelAllowed(DEBUG_HALT)) {
      // Every argument goes in as a full 8-byte slot, the width the listener reads.
      PrintDebugMessage(
          DEBUG_HALT, "\n Line:(%ld)--Funname:[%a] PcdGet8(PcdDebugPropertyMask) == 0x%x\n",
          static_cast<UINTN>(__LINE__), "DebugAssert", static_cast<UINTN>(PropertyMask));
    }
    Stop.Halt();
  }
}

VOID DebugAssertIn(UINT8 PropertyMask, const DEBUG_ASSERT_STOP &Stop, const CHAR8 *FileName,
                   UINTN LineNumber, const CHAR8 *Description) {
  // Whether the report reached anyone changes nothing here: there is nobody to tell.
  ReportAssertion(FileName, LineNumber, Description);
  StopAfterAssertion(PropertyMask, Stop);
}

static constexpr DEBUG_ASSERT_STOP BUILD_STOP = {BreakIntoDebugger, HaltForever};

VOID DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  DebugAssertIn(PcdDebugPropertyMask, BUILD_STOP, FileName, LineNumber, Description);
}

// The entry at Place in a list of CheckSites.h; past the last one, the empty text that ends
// the list, so no word can lead outside it.
static const CHAR8 *ListedText(const CHAR8 *List, UINTN Place) {
  for (; Place != 0 && *List != '\0'; Place--) {
    while (*List++ != '\0') {
    }
  }
  return List;
}

VOID DebugAssertSite(UINT32 Site) {
  ReportCheckAssertion(ListedText(CHECK_SITE_FILES, Site & ((1u << CHECK_SITE_FILE_BITS) - 1)),
                       Site >> CHECK_SITE_LINE_SHIFT,
                       ListedText(CHECK_SITE_TEXTS, (Site >> CHECK_SITE_TEXT_SHIFT) &
                                                        ((1u << CHECK_SITE_TEXT_BITS) - 1)),
                       (Site & CHECK_SITE_NOT_NULL) != 0 ? TRUE : FALSE);
  StopAfterAssertion(PcdDebugPropertyMask, BUILD_STOP);
}

VOID DebugStatusAssertSite(UINT32 Site, EFI_STATUS Status) {
  if (DebugMessagesEnabled() && DebugLevelAllowed(DEBUG_ERROR)) {
    // The message PrintDebugMessage would make of the status: its one argument in an 8-byte
    // slot that the record points to while the report runs.
    UINT64 Arguments[1] = {Status};
    ReportDebugMessage(DEBUG_ERROR, DEBUG_STATUS_CHECK_FORMAT, reinterpret_cast<VA_LIST>(Arguments),
                       nullptr);
  }
  DebugAssertSite(Site);
}

VOID EFIAPI PrintDebugMessage(UINTN ErrorLevel, const CHAR8 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  ReportDebugMessage(ErrorLevel, Format, Marker, nullptr);
  VA_END(Marker);
}
