/*
 * Builds one JSON object per call into the caller's buffer, piece by piece. Begin opens the
 * object, Key puts a comma before each further field, and the builder adds the closing brace. No
 * newline is written here; ConsoleLine adds it.
 */
#include "qemu/EventLines.h"

#include "Protocol/SmbusOperationNames.h"
#include "TextFormat/StatusNames.h"

namespace {

// Leaves the object open, so every builder must end with its own closing brace.
VOID Begin(TextBuffer &Out, const CHAR8 *Event) {
  Out.Text("{\"event\":");
  Out.JsonString(Event);
}

// The comma comes first, which is right only because Begin has already written the "event" field.
VOID Key(TextBuffer &Out, const CHAR8 *Name) {
  Out.Char(',');
  Out.JsonString(Name);
  Out.Char(':');
}

// The quotes are written by hand around AppendStatus, so its text is not escaped the way
// JsonString input is.
VOID StatusField(TextBuffer &Out, EFI_STATUS Status) {
  Key(Out, "status");
  Out.Char('"');
  AppendStatus(Out, Status);
  Out.Char('"');
}

}  // namespace

const CHAR8 *OperationName(UINT32 Operation) {
  return EfiSmbusOperationNameOf(Operation);
}

VOID BuildBootEvent(TextBuffer &Out, EFI_STATUS Status) {
  Begin(Out, "boot");
  StatusField(Out, Status);
  Out.Char('}');
}

VOID BuildExecuteEvent(TextBuffer &Out, UINT32 Operation, UINT64 Address, UINT64 Command, UINT8 Pec,
                       EFI_STATUS Status, const UINTN *Length, const UINT8 *Buffer, UINTN Size) {
  Begin(Out, "execute");
  Key(Out, "op");
  const CHAR8 *Name = OperationName(Operation);
  // "op" is a string in both cases, so readers need not handle two types: an unnamed operation 99
  // becomes "99".
  if (Name != nullptr) {
    Out.JsonString(Name);
  } else {
    // Values outside the enumeration have no PI name: the number stands for it.
    Out.Char('"');
    Out.Unsigned(Operation);
    Out.Char('"');
  }
  Key(Out, "address");
  Out.Unsigned(Address);
  Key(Out, "command");
  Out.Unsigned(Command);
  Key(Out, "pec");
  Out.Unsigned(Pec);
  StatusField(Out, Status);
  Key(Out, "length");
  // null means that no length was passed; a length of 0 prints as 0.
  if (Length != nullptr) {
    Out.Unsigned(*Length);
  } else {
    Out.Text("null");
  }
  Key(Out, "buffer");
  // A buffer with Size 0 prints as [], which keeps it apart from null. Size is ignored when Buffer
  // is null.
  if (Buffer != nullptr) {
    Out.Char('[');
    for (UINTN Index = 0; Index < Size; Index++) {
      if (Index > 0) {
        Out.Char(',');
      }
      Out.Unsigned(Buffer[Index]);
    }
    Out.Char(']');
  } else {
    Out.Text("null");
  }
  Out.Char('}');
}

VOID BuildOverrunEvent(TextBuffer &Out, UINT64 Bytes) {
  Begin(Out, "overrun");
  Key(Out, "bytes");
  Out.Unsigned(Bytes);
  Out.Char('}');
}

VOID BuildUnsupportedEvent(TextBuffer &Out, const CHAR8 *Member, EFI_STATUS Status) {
  Begin(Out, "unsupported");
  Key(Out, "member");
  Out.JsonString(Member);
  StatusField(Out, Status);
  Out.Char('}');
}

// Both strings come with explicit lengths, so this code needs no terminator after them.
VOID BuildAssertEvent(TextBuffer &Out, const CHAR8 *File, UINTN FileLength, UINT64 Line,
                      const CHAR8 *Expression, UINTN ExpressionLength) {
  Begin(Out, "assert");
  Key(Out, "file");
  Out.JsonString(File, FileLength);
  Key(Out, "line");
  Out.Unsigned(Line);
  Key(Out, "expression");
  Out.JsonString(Expression, ExpressionLength);
  Out.Char('}');
}

VOID BuildDebugEvent(TextBuffer &Out, UINT64 Level, const CHAR8 *Message, UINTN MessageLength) {
  Begin(Out, "debug");
  Key(Out, "level");
  Out.Unsigned(Level);
  Key(Out, "message");
  Out.JsonString(Message, MessageLength);
  Out.Char('}');
}
