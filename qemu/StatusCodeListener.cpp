/*
 * Formats a report into a shared static line and prints it before returning; reports that yield no
 * event are only counted. StatusCodeListener fills in the function pointer, so the protocol must
 * be obtained through it.
 */
#include "qemu/StatusCodeListener.h"

#include "qemu/DebugConsole.h"
#include "qemu/StatusCodeRecords.h"

namespace {

EFI_SMM_STATUS_CODE_PROTOCOL mListener;
UINTN mOtherReports;
// One line of the biggest record: a 200-byte assertion escapes to well under this.
CHAR8 mLine[2048];

EFI_STATUS EFIAPI ReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL *, EFI_STATUS_CODE_TYPE Type,
                                   EFI_STATUS_CODE_VALUE Value, UINT32, const EFI_GUID *,
                                   EFI_STATUS_CODE_DATA *Data) {
  TextBuffer Line(mLine, sizeof(mLine));
  if (BuildStatusCodeEvent(Line, Type, Value, Data) == StatusCodeKind::Other) {
    // Still success: the reporter sees no difference between a counted and a printed report.
    mOtherReports++;
    return EFI_SUCCESS;
  }
  ConsoleLine(Line);
  return EFI_SUCCESS;
}

}  // namespace

EFI_SMM_STATUS_CODE_PROTOCOL *StatusCodeListener() {
  mListener.ReportStatusCode = ReportStatusCode;
  return &mListener;
}

UINTN StatusCodeOtherReports() {
  return mOtherReports;
}
