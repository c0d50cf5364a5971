/*
 * Writes each event as one JSON object straight into the caller's TextBuffer, keeping no state
 * between calls. A builder opens the object with Begin, adds fields as a Key followed by one
 * value, and writes the closing brace itself, with no line break after it. The order of the calls
 * is the order of the fields in the output.
 */
#include "TextFormat/EventLines.h"

#include "Protocol/SmbusOperationNames.h"
#include "TextFormat/StatusNames.h"

namespace {

VOID Begin(TextBuffer &Out, const CHAR8 *Event) {
  Out.Text("{\"event\":");
  Out.JsonString(Event);
}

// The comma can come first unconditionally because Begin has already written the event field, so
// no caller has to track which field is the first.
VOID Key(TextBuffer &Out, const CHAR8 *Name) {
  Out.Char(',');
  Out.JsonString(Name);
  Out.Char(':');
}

VOID StatusField(TextBuffer &Out, EFI_STATUS Status) {
  Key(Out, "status");
  Out.Char('"');
  AppendStatus(Out, Status);
  Out.Char('"');
}

// A 64-bit field: plain on the QEMU test host, with its hex companion on the host platform.
VOID NumberField(TextBuffer &Out, const CHAR8 *Name, UINT64 Value, BOOLEAN Wide) {
  if (Wide) {
    WideField(Out, Name, Value);
  } else {
    Key(Out, Name);
    Out.Unsigned(Value);
  }
}

}  // namespace

VOID WideField(TextBuffer &Out, const CHAR8 *Name, UINT64 Value) {
  Key(Out, Name);
  Out.Unsigned(Value);
  const UINT64 ExactInDouble = 1ULL << 53;
  // 2^53 itself prints alone, since a double holds it exactly; 2^53 + 1 is the first value to get
  // the companion, as 9007199254740993 and then "0x0020000000000001".
  if (Value > ExactInDouble) {
    Out.Text(",\"");
    // Name is joined to its suffix inside hand-written quotes, so it must hold no character that
    // JSON needs escaped.
    Out.Text(Name);
    Out.Text("_hex\":\"0x");
    Out.Hex(Value, 16, TRUE);
    Out.Char('"');
  }
}

VOID BuildBootEvent(TextBuffer &Out, EFI_STATUS Status) {
  Begin(Out, "boot");
  StatusField(Out, Status);
  Out.Char('}');
}

VOID BuildExecuteEvent(TextBuffer &Out, const EXECUTE_EVENT &Event,
                       const EXECUTE_EVENT_HOST_FIELDS *Host) {
  const BOOLEAN Wide = Host != nullptr;
  Begin(Out, "execute");
  Key(Out, "op");
  const CHAR8 *Name = EfiSmbusOperationNameOf(Event.Operation);
  if (Name != nullptr) {
    Out.JsonString(Name);
  } else {
    // Values outside the enumeration have no PI name: the number stands for it.
    Out.Char('"');
    // Quoted so that op stays a string for every call: operation 12 prints as "12".
    Out.Unsigned(Event.Operation);
    Out.Char('"');
  }
  NumberField(Out, "address", Event.Address, Wide);
  NumberField(Out, "command", Event.Command, Wide);
  Key(Out, "pec");
  Out.Unsigned(Event.Pec);
  StatusField(Out, Event.Status);
  if (Event.Length != nullptr) {
    NumberField(Out, "length", *Event.Length, Wide);
  } else {
    Key(Out, "length");
    Out.Text("null");
  }
  if (Host != nullptr) {
    if (Event.Length != nullptr) {
      WideField(Out, "length_in", Host->LengthIn);
    } else {
      Key(Out, "length_in");
      Out.Text("null");
    }
  }
  Key(Out, "buffer");
  // A buffer with Size 0 gives [], which stays distinct from the null of a call without one; bytes
  // 1 and 255 give [1,255].
  if (Event.Buffer != nullptr) {
    Out.Char('[');
    for (UINTN Index = 0; Index < Event.Size; Index++) {
      if (Index > 0) {
        Out.Char(',');
      }
      Out.Unsigned(Event.Buffer[Index]);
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

VOID BuildAssertEvent(TextBuffer &Out, const CHAR8 *File, UINTN FileLength, UINT64 Line,
                      const CHAR8 *Expression, UINTN ExpressionLength) {
  Begin(Out, "assert");
  Key(Out, "file");
  // The caller's length goes along with the text, here and for the expression.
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
