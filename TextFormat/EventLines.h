// The JSON event lines of a run, one object per line with its fields in a fixed order,
// numbers in decimal and statuses by name. The host platform (`kbolt run --json`) and the
// QEMU test host write the events they share here, so both print the same bytes for the
// same call; what only the host platform knows comes as named extensions.
#pragma once

#include "TextFormat/TextBuffer.h"
#include "Uefi/UefiBaseType.h"

// One Execute call as the caller made it and as the driver left it.
struct EXECUTE_EVENT {
  UINT32 Operation;
  UINT64 Address;
  UINT64 Command;
  UINT8 Pec;
  EFI_STATUS Status;
  const UINT64 *Length;  // *Length after the call; NULL when the call passed none
  const UINT8 *Buffer;   // the whole buffer after the call; NULL when the call passed none
  UINTN Size;
};

// The host platform's extensions of an execute event.
struct EXECUTE_EVENT_HOST_FIELDS {
  // What the caller passed in *Length, written as "length_in" after "length"; ignored when
  // the call passed no Length ("length_in" is then null too).
  UINT64 LengthIn;
};

VOID BuildBootEvent(TextBuffer &Out, EFI_STATUS Status);
// Host is NULL on the QEMU test host. With it, "length_in" follows "length", and each
// 64-bit field above 2^53 (where readers that hold numbers as doubles round) is followed
// by KEY_hex, its 16 hex digits as a string.
VOID BuildExecuteEvent(TextBuffer &Out, const EXECUTE_EVENT &Event,
                       const EXECUTE_EVENT_HOST_FIELDS *Host);
// Follows an execute event when the driver wrote Bytes bytes past the caller's buffer.
VOID BuildOverrunEvent(TextBuffer &Out, UINT64 Bytes);
VOID BuildUnsupportedEvent(TextBuffer &Out, const CHAR8 *Member, EFI_STATUS Status);
VOID BuildAssertEvent(TextBuffer &Out, const CHAR8 *File, UINTN FileLength, UINT64 Line,
                      const CHAR8 *Expression, UINTN ExpressionLength);
VOID BuildDebugEvent(TextBuffer &Out, UINT64 Level, const CHAR8 *Message, UINTN MessageLength);

// A 64-bit field as the host platform writes it: the number, and above 2^53 KEY_hex.
VOID WideField(TextBuffer &Out, const CHAR8 *Key, UINT64 Value);
