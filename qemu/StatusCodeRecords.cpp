/*
 * Sorts a status code report by type, value and size, then decodes the record behind its header
 * into one event line. BuildStatusCodeEvent checks the sizes first, because the two builders
 * decode without checks of their own.
 */
#include "qemu/StatusCodeRecords.h"

#include "Guid/StatusCodeDataType.h"
#include "TextFormat/EventLines.h"
#include "TextFormat/MessageFormat.h"
#include "TextFormat/StatusCodeRecord.h"
#include "qemu/HostMemory.h"

namespace {

// Skips HeaderSize bytes rather than the size of the struct, so a longer header is passed over
// whole.
const UINT8 *RecordBytes(const EFI_STATUS_CODE_DATA *Data) {
  return reinterpret_cast<const UINT8 *>(Data) + Data->HeaderSize;
}

StatusCodeKind BuildAssert(TextBuffer &Out, const EFI_STATUS_CODE_DATA *Data) {
  ASSERTION_TEXT Text;
  DecodeAssertionRecord(RecordBytes(Data), Data->Size, Text);
  BuildAssertEvent(Out, Text.File, Text.FileLength, Text.Line, Text.Expression,
                   Text.ExpressionLength);
  return StatusCodeKind::Assert;
}

StatusCodeKind BuildDebug(TextBuffer &Out, const EFI_STATUS_CODE_DATA *Data) {
  DEBUG_MESSAGE_RECORD Record;
  DecodeMessageRecord(RecordBytes(Data), Data->Size, Record);
  CHAR8 Storage[1024];
  TextBuffer Message(Storage, sizeof(Storage));
  // The marker is read as an array of 64-bit argument slots.
  FormatDebugMessage(Message, Record.Format, reinterpret_cast<const UINT64 *>(Record.VaListMarker));
  BuildDebugEvent(Out, Record.ErrorLevel, Message.Data(), Message.Length());
  return StatusCodeKind::Debug;
}

}  // namespace

StatusCodeKind BuildStatusCodeEvent(TextBuffer &Out, EFI_STATUS_CODE_TYPE Type,
                                    EFI_STATUS_CODE_VALUE Value, const EFI_STATUS_CODE_DATA *Data) {
  // A shorter header could not hold the Size and Type fields read below.
  if (Data == nullptr || Data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA)) {
    return StatusCodeKind::Other;
  }
  const EFI_STATUS_CODE_TYPE Kind = Type & EFI_STATUS_CODE_TYPE_MASK;
  if (Kind == EFI_DEBUG_CODE && SameGuid(&Data->Type, &gDebugMessageDataGuid) &&
      Data->Size >= sizeof(DEBUG_MESSAGE_RECORD)) {
    return BuildDebug(Out, Data);
  }
  // Only the low 16 bits, the operation, are compared; the class and subclass above them may be
  // anything.
  if (Kind == EFI_ERROR_CODE && (Value & 0xFFFF) == EFI_SW_EC_ILLEGAL_SOFTWARE_STATE &&
      Data->Size >= DEBUG_ASSERT_HEAD_SIZE) {
    return BuildAssert(Out, Data);
  }
  return StatusCodeKind::Other;
}
