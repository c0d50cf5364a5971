// The checks every part of the driver outside the SMBus transaction path makes. A failed
// check is reported as a status code and execution goes on at the check site; whether it
// halts is decided by the build's debug property mask.
#pragma once

#include "CheckSites.h"
#include "KestrelBoltSettings.h"
#include "Uefi/UefiBaseType.h"

BOOLEAN AssertionsEnabled();
BOOLEAN DebugMessagesEnabled();
BOOLEAN DebugLevelAllowed(UINTN Level);

VOID DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);
// DebugAssert for the listed site the word names (CheckSites.h).
VOID DebugAssertSite(UINT32 Site);
// A failed status check at a listed site: the status check's message, then DebugAssertSite.
VOID DebugStatusAssertSite(UINT32 Site, EFI_STATUS Status);
VOID EFIAPI PrintDebugMessage(UINTN ErrorLevel, const CHAR8 *Format, ...);
VOID BreakIntoDebugger();
[[noreturn]] VOID HaltForever();

// The mask-dependent logic, taking the property mask as a parameter. The build binds
// PcdDebugPropertyMask; other masks exist only so that the break, halt and "checks off"
// paths can be exercised although this build never takes them.
constexpr BOOLEAN AssertionsEnabledIn(UINT8 PropertyMask) {
  return (PropertyMask & DEBUG_PROPERTY_ASSERT_ENABLED) != 0 ? TRUE : FALSE;
}
constexpr BOOLEAN DebugMessagesEnabledIn(UINT8 PropertyMask) {
  return (PropertyMask & DEBUG_PROPERTY_PRINT_ENABLED) != 0 ? TRUE : FALSE;
}

// The message a failed status check shows before its assertion.
[[gnu::aligned(1)]] inline constexpr CHAR8 DEBUG_STATUS_CHECK_FORMAT[] =
    "\nASSERT_EFI_ERROR (Status = %r)\n";

// What DebugAssert does after the report when the mask asks it to stop. The build uses
// BreakIntoDebugger and HaltForever; a Halt that returns is only ever a test stand-in.
struct DEBUG_ASSERT_STOP {
  VOID (*Break)();
  VOID (*Halt)();
};
VOID DebugAssertIn(UINT8 PropertyMask, const DEBUG_ASSERT_STOP &Stop, const CHAR8 *FileName,
                   UINTN LineNumber, const CHAR8 *Description);

// A failed check's report: a listed site passes its word (CheckSites.h), any other its file,
// line and text as they are. The record is the same.
#define REPORT_FAILED_CHECK(Text)                                          \
  do {                                                                     \
    constexpr UINT32 CheckSite_ = CheckSiteWord(__FILE__, __LINE__, Text); \
    if constexpr (CheckSite_ != CHECK_SITE_UNLISTED) {                     \
      DebugAssertSite(CheckSite_);                                         \
    } else {                                                               \
      DebugAssert(__FILE__, __LINE__, Text);                               \
    }                                                                      \
  } while (FALSE)

// Condition check with the text of the failed condition given as the report should show it.
#define ASSERT_TEXT_IN(PropertyMask, Condition, Text) \
  do {                                                \
    if (AssertionsEnabledIn(PropertyMask)) {          \
      if (!(Condition)) {                             \
        REPORT_FAILED_CHECK(Text);                    \
      }                                               \
    }                                                 \
  } while (FALSE)

// Unconditional assertion, on a path that must not be taken.
#define ASSERT_UNREACHABLE_IN(PropertyMask)     \
  do {                                          \
    if (AssertionsEnabledIn(PropertyMask)) {    \
      REPORT_FAILED_CHECK("((BOOLEAN)(0==1))"); \
    }                                           \
  } while (FALSE)

// Status check, placed after firmware calls.
#define ASSERT_EFI_ERROR_IN(PropertyMask, StatusParameter)                            \
  do {                                                                                \
    if (AssertionsEnabledIn(PropertyMask)) {                                          \
      const EFI_STATUS CheckedStatus_ = (StatusParameter);                            \
      if (EFI_ERROR(CheckedStatus_)) {                                                \
        if (DebugMessagesEnabledIn(PropertyMask) && DebugLevelAllowed(DEBUG_ERROR)) { \
          PrintDebugMessage(DEBUG_ERROR, DEBUG_STATUS_CHECK_FORMAT, CheckedStatus_);  \
        }                                                                             \
        REPORT_FAILED_CHECK("!EFI_ERROR (Status)");                                   \
      }                                                                               \
    }                                                                                 \
  } while (FALSE)

// The status check under the build's mask. A listed site hands the message to
// DebugStatusAssertSite with its word, which costs it one call where it would make two.
#define ASSERT_EFI_ERROR(StatusParameter)                                                    \
  do {                                                                                       \
    constexpr UINT32 StatusSite_ = CheckSiteWord(__FILE__, __LINE__, "!EFI_ERROR (Status)"); \
    if constexpr (StatusSite_ != CHECK_SITE_UNLISTED &&                                      \
                  AssertionsEnabledIn(PcdDebugPropertyMask)) {                               \
      const EFI_STATUS CheckedStatus_ = (StatusParameter);                                   \
      if (EFI_ERROR(CheckedStatus_)) {                                                       \
        DebugStatusAssertSite(StatusSite_, CheckedStatus_);                                  \
      }                                                                                      \
    } else {                                                                                 \
      ASSERT_EFI_ERROR_IN(PcdDebugPropertyMask, StatusParameter);                            \
    }                                                                                        \
  } while (FALSE)

#define ASSERT_TEXT(Condition, Text) ASSERT_TEXT_IN(PcdDebugPropertyMask, Condition, Text)

// Condition check reporting the condition as written.
#define ASSERT(Condition) ASSERT_TEXT(Condition, #Condition)

// Pointer check, reported as the condition written out in C: "X != ((void *) 0)".
#define ASSERT_NOT_NULL(Pointer) ASSERT_TEXT((Pointer) != nullptr, #Pointer " != ((void *) 0)")

#define ASSERT_UNREACHABLE() ASSERT_UNREACHABLE_IN(PcdDebugPropertyMask)
