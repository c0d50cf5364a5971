// The checks every part of the driver outside the SMBus transaction path makes. A failed
// check is reported as a status code and execution goes on at the check site; whether it
// halts is decided by the build's debug property mask.
#pragma once

#include "KestrelBoltSettings.h"
#include "Uefi/UefiBaseType.h"

BOOLEAN AssertionsEnabled();
BOOLEAN DebugMessagesEnabled();
BOOLEAN DebugLevelAllowed(UINTN Level);

VOID DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);
VOID EFIAPI PrintDebugMessage(UINTN ErrorLevel, const CHAR8 *Format, ...);
VOID BreakIntoDebugger();
[[noreturn]] VOID HaltForever();

// Condition check with the text of the failed condition given as the report should show it.
#define ASSERT_TEXT(Condition, Text)                 \
  do {                                               \
    if (AssertionsEnabled()) {                       \
      if (!(Condition)) {                            \
        DebugAssert(__FILE__, __LINE__, Text);       \
      }                                              \
    }                                                \
  } while (FALSE)

// Condition check reporting the condition as written.
#define ASSERT(Condition) ASSERT_TEXT(Condition, #Condition)

// Pointer check, reported in the kit's "X != ((void *) 0)" form.
#define ASSERT_NOT_NULL(Pointer) \
  ASSERT_TEXT((Pointer) != nullptr, #Pointer " != ((void *) 0)")

// Unconditional assertion, on a path that must not be taken.
#define ASSERT_UNREACHABLE()                                \
  do {                                                      \
    if (AssertionsEnabled()) {                              \
      DebugAssert(__FILE__, __LINE__, "((BOOLEAN)(0==1))"); \
    }                                                       \
  } while (FALSE)

// Status check, placed after firmware calls.
#define ASSERT_EFI_ERROR(StatusParameter)                                              \
  do {                                                                                 \
    if (AssertionsEnabled()) {                                                         \
      const EFI_STATUS CheckedStatus_ = (StatusParameter);                             \
      if (EFI_ERROR(CheckedStatus_)) {                                                 \
        if (DebugMessagesEnabled() && DebugLevelAllowed(DEBUG_ERROR)) {                \
          PrintDebugMessage(DEBUG_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n",          \
                            CheckedStatus_);                                           \
        }                                                                              \
        DebugAssert(__FILE__, __LINE__, "!EFI_ERROR (Status)");                        \
      }                                                                                \
    }                                                                                  \
  } while (FALSE)
