// Reading the driver's two status-code records: the fields of an assertion record and the
// debug message record, out of the bytes that follow the EFI_STATUS_CODE_DATA header (which
// are not 8-byte aligned). Freestanding and header-only: the host platform's listeners, the
// QEMU test host and the tests' firmware all read records this way.
#pragma once

#include "Guid/StatusCodeDataType.h"
#include "KestrelBoltSettings.h"

struct ASSERTION_TEXT {
  UINT32 Line;
  // "[KestrelBolt] " when the record carries the driver's prefix, else empty.
  const CHAR8 *Prefix;
  UINTN PrefixLength;
  const CHAR8 *File;
  UINTN FileLength;
  const CHAR8 *Expression;
  UINTN ExpressionLength;
};

// Splits an assertion record of Size bytes. The file name and the expression each end at
// their terminator or at the end of the record, whichever comes first (a cut record keeps
// what it holds). Only the driver's own "[" module name "] " counts as a prefix: a file
// name of its own may begin with a bracket. FALSE for a record shorter than its head.
inline BOOLEAN DecodeAssertionRecord(const UINT8 *Record, UINTN Size, ASSERTION_TEXT &Out) {
  Out = {};
  if (Size < DEBUG_ASSERT_HEAD_SIZE) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < sizeof(Out.Line); Index++) {
    Out.Line |= static_cast<UINT32>(Record[DEBUG_ASSERT_LINE_OFFSET + Index]) << (8 * Index);
  }
  const CHAR8 *Text = reinterpret_cast<const CHAR8 *>(Record + DEBUG_ASSERT_HEAD_SIZE);
  UINTN Left = Size - DEBUG_ASSERT_HEAD_SIZE;
  constexpr UINTN NameLength = sizeof(KBOLT_MODULE_NAME) - 1;
  constexpr UINTN PrefixLength = NameLength + 3;  // "[", the name, "] "
  BOOLEAN Prefixed = Left >= PrefixLength && Text[0] == '[' && Text[NameLength + 1] == ']' &&
                     Text[NameLength + 2] == ' ';
  for (UINTN Index = 0; Prefixed && Index < NameLength; Index++) {
    Prefixed = Text[1 + Index] == KBOLT_MODULE_NAME[Index];
  }
  if (Prefixed) {
    Out.Prefix = Text;
    Out.PrefixLength = PrefixLength;
    Text += PrefixLength;
    Left -= PrefixLength;
  }
  Out.File = Text;
  while (Out.FileLength < Left && Text[Out.FileLength] != '\0') {
    Out.FileLength++;
  }
  const UINTN AfterFile = Out.FileLength < Left ? Out.FileLength + 1 : Left;
  Out.Expression = Text + AfterFile;
  while (Out.ExpressionLength < Left - AfterFile && Out.Expression[Out.ExpressionLength] != '\0') {
    Out.ExpressionLength++;
  }
  return TRUE;
}

// Copies a debug message record of Size bytes out of the unaligned data. FALSE when it is
// too short to be one.
inline BOOLEAN DecodeMessageRecord(const UINT8 *Record, UINTN Size, DEBUG_MESSAGE_RECORD &Out) {
  if (Size < sizeof(DEBUG_MESSAGE_RECORD)) {
    return FALSE;
  }
  UINT8 *To = reinterpret_cast<UINT8 *>(&Out);
  for (UINTN Index = 0; Index < sizeof(Out); Index++) {
    To[Index] = Record[Index];
  }
  return TRUE;
}
