#include "qemu/StatusCodeRecords.h"

#include "Guid/StatusCodeDataType.h"
#include "Platform/MemoryLib.h"
#include "TextFormat/MessageFormat.h"
#include "qemu/EventLines.h"

namespace {

// Length of the string at Text, stopping at a NUL or at Limit bytes.
UINTN BoundedLength(const CHAR8 *Text, UINTN Limit) {
  UINTN Length = 0;
  while (Length < Limit && Text[Length] != '\0') {
    Length++;
  }
  return Length;
}

const UINT8 *RecordBytes(const EFI_STATUS_CODE_DATA *Data) {
  return reinterpret_cast<const UINT8 *>(Data) + Data->HeaderSize;
}

StatusCodeKind BuildAssert(TextBuffer &Out, const EFI_STATUS_CODE_DATA *Data) {
  const UINT8 *Record = RecordBytes(Data);
  const UINTN Size = Data->Size;
  UINT32 Line = 0;
  for (UINTN Index = 0; Index < 4; Index++) {
    Line |= static_cast<UINT32>(Record[DEBUG_ASSERT_LINE_OFFSET + Index]) << (8 * Index);
  }
  const CHAR8 *Text = reinterpret_cast<const CHAR8 *>(Record + DEBUG_ASSERT_HEAD_SIZE);
  UINTN Left = Size - DEBUG_ASSERT_HEAD_SIZE;
  // The "[module] " prefix names the reporter; the file name follows it directly.
  if (Left > 0 && Text[0] == '[') {
    for (UINTN Index = 1; Index + 1 < Left && Text[Index] != '\0'; Index++) {
      if (Text[Index] == ']' && Text[Index + 1] == ' ') {
        Text += Index + 2;
        Left -= Index + 2;
        break;
      }
    }
  }
  const UINTN FileLength = BoundedLength(Text, Left);
  const UINTN AfterFile = FileLength < Left ? FileLength + 1 : Left;
  const CHAR8 *Expression = Text + AfterFile;
  const UINTN ExpressionLength = BoundedLength(Expression, Left - AfterFile);
  BuildAssertEvent(Out, Text, FileLength, Line, Expression, ExpressionLength);
  return StatusCodeKind::Assert;
}

StatusCodeKind BuildDebug(TextBuffer &Out, const EFI_STATUS_CODE_DATA *Data) {
  DEBUG_MESSAGE_RECORD Record;
  const UINT8 *From = RecordBytes(Data);
  UINT8 *To = reinterpret_cast<UINT8 *>(&Record);
  for (UINTN Index = 0; Index < sizeof(Record); Index++) {
    To[Index] = From[Index];
  }
  CHAR8 Storage[1024];
  TextBuffer Message(Storage, sizeof(Storage));
  FormatDebugMessage(Message, Record.Format, reinterpret_cast<const UINT64 *>(Record.VaListMarker));
  BuildDebugEvent(Out, Record.ErrorLevel, Message.Data(), Message.Length());
  return StatusCodeKind::Debug;
}

}  // namespace

StatusCodeKind BuildStatusCodeEvent(TextBuffer &Out, EFI_STATUS_CODE_TYPE Type,
                                    EFI_STATUS_CODE_VALUE Value, const EFI_STATUS_CODE_DATA *Data) {
  if (Data == nullptr || Data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA)) {
    return StatusCodeKind::Other;
  }
  const EFI_STATUS_CODE_TYPE Kind = Type & EFI_STATUS_CODE_TYPE_MASK;
  if (Kind == EFI_DEBUG_CODE && CompareGuid(&Data->Type, &gDebugMessageDataGuid) &&
      Data->Size >= sizeof(DEBUG_MESSAGE_RECORD)) {
    return BuildDebug(Out, Data);
  }
  if (Kind == EFI_ERROR_CODE && (Value & 0xFFFF) == EFI_SW_EC_ILLEGAL_SOFTWARE_STATE &&
      Data->Size >= DEBUG_ASSERT_HEAD_SIZE) {
    return BuildAssert(Out, Data);
  }
  return StatusCodeKind::Other;
}
