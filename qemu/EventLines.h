// The JSON event lines, field for field as `kbolt run --json` prints them: one object per
// line, fields in a fixed order, numbers in decimal, statuses by name.
#pragma once

#include "TextFormat/TextBuffer.h"
#include "Uefi/UefiBaseType.h"

// The PI name of an operation, or NULL outside 0-11.
const CHAR8 *OperationName(UINT32 Operation);

VOID BuildBootEvent(TextBuffer &Out, EFI_STATUS Status);
// Length is NULL when the call passed none; Buffer is NULL when it passed none.
VOID BuildExecuteEvent(TextBuffer &Out, UINT32 Operation, UINT64 Address, UINT64 Command, UINT8 Pec,
                       EFI_STATUS Status, const UINTN *Length, const UINT8 *Buffer, UINTN Size);
// Follows an execute event when the driver wrote Bytes bytes past the caller's buffer.
VOID BuildOverrunEvent(TextBuffer &Out, UINT64 Bytes);
VOID BuildUnsupportedEvent(TextBuffer &Out, const CHAR8 *Member, EFI_STATUS Status);
VOID BuildAssertEvent(TextBuffer &Out, const CHAR8 *File, UINTN FileLength, UINT64 Line,
                      const CHAR8 *Expression, UINTN ExpressionLength);
VOID BuildDebugEvent(TextBuffer &Out, UINT64 Level, const CHAR8 *Message, UINTN MessageLength);
