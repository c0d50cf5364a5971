#include "CheckSites.h"
#include "KestrelBoltSettings.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"
#include "Library/SmmReportStatusCodeLib/ReportStatusCodeLib.h"
#include "Platform/MemoryLib.h"

namespace {

constexpr UINTN MODULE_NAME_LENGTH = sizeof(KBOLT_MODULE_NAME) - 1;
// "[" + name + "] "
constexpr UINTN PREFIX_SIZE = MODULE_NAME_LENGTH + 3;
// The room left for file name and expression once the head is written.
constexpr UINTN TEXT_ROOM = ASSERT_RECORD_LIMIT - DEBUG_ASSERT_HEAD_SIZE;
static_assert(PREFIX_SIZE + 2 <= TEXT_ROOM);

struct ASSERT_RECORD_SIZES {
  UINTN Prefix;
  UINTN File;
  UINTN Expression;
};

// Everything fits if it can; the prefix goes first, then the expression's tail, and a file
// name too long for the record leaves only an empty expression behind it.
ASSERT_RECORD_SIZES FitAssertionRecord(UINTN FileSize, UINTN ExpressionSize) {
  if (FileSize <= TEXT_ROOM && ExpressionSize <= TEXT_ROOM - FileSize) {
    if (PREFIX_SIZE + FileSize + ExpressionSize <= TEXT_ROOM) {
      return {PREFIX_SIZE, FileSize, ExpressionSize};
    }
    return {0, FileSize, ExpressionSize};
  }
  if (FileSize < TEXT_ROOM) {
    return {0, FileSize, TEXT_ROOM - FileSize};
  }
  return {0, TEXT_ROOM - 1, 1};
}

}  // namespace

VOID ReportCheckAssertion(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Expression,
                          BOOLEAN NotNull) {
  const UINTN TailLength = NotNull ? sizeof(CHECK_SITE_NOT_NULL_TAIL) - 1 : 0;
  // The length check reports an absent text and counts it as empty; it is shown as such.
  // That report comes back here, which is why it ends: the check macros, the only callers
  // of DebugAssert, pass a source file name and a literal, and so does the length check
  // itself, so measuring them reports nothing (scripts/stack-report counts on this).
  const UINTN HeadSize = AsciiStringSize(Expression);
  const ASSERT_RECORD_SIZES Sizes =
      FitAssertionRecord(AsciiStringSize(FileName), HeadSize + TailLength);
  const CHAR8 *File = FileName != nullptr ? FileName : "";
  const CHAR8 *Text = Expression != nullptr ? Expression : "";

  UINT8 Record[ASSERT_RECORD_LIMIT];
  ZeroMem(Record, DEBUG_ASSERT_HEAD_SIZE);
  const UINT32 Line = static_cast<UINT32>(LineNumber);
  CopyMem(Record + DEBUG_ASSERT_LINE_OFFSET, &Line, sizeof(Line));

  UINT8 *Cursor = Record + DEBUG_ASSERT_HEAD_SIZE;
  if (Sizes.Prefix != 0) {
    Cursor[0] = '[';
    CopyMem(Cursor + 1, KBOLT_MODULE_NAME, MODULE_NAME_LENGTH);
    Cursor[Sizes.Prefix - 2] = ']';
    Cursor[Sizes.Prefix - 1] = ' ';
    Cursor += Sizes.Prefix;
  }
  // Only the kept bytes are copied, and the last of them becomes the terminator, so a cut
  // string still ends inside the record.
  CopyMem(Cursor, File, Sizes.File);
  Cursor[Sizes.File - 1] = '\0';
  Cursor += Sizes.File;
  // The expression's characters, cut where the record ends: the text's own, then the tail's.
  const UINTN Kept = Sizes.Expression - 1;
  const UINTN FromText = Kept < HeadSize - 1 ? Kept : HeadSize - 1;
  CopyMem(Cursor, Text, FromText);
  CopyMem(Cursor + FromText, CHECK_SITE_NOT_NULL_TAIL, Kept - FromText);
  Cursor[Kept] = '\0';
  Cursor += Sizes.Expression;

  if (ErrorCodesEnabled()) {
    ReportStatusCodeWithData(ASSERT_REPORT_TYPE, ASSERT_REPORT_VALUE, 0, nullptr, nullptr, Record,
                             static_cast<UINTN>(Cursor - Record));
  }
}

VOID ReportAssertion(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Expression) {
  ReportCheckAssertion(FileName, LineNumber, Expression, FALSE);
}
