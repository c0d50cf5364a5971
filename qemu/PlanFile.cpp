/*
 * Checks the whole plan in a first pass, then rewinds it for the caller's pass; both passes share
 * one module-level reader and its open file.
 */
#include "qemu/PlanFile.h"

#include "qemu/DebugConsole.h"
#include "qemu/PlanRunner.h"
#include "qemu/VolumeFiles.h"

namespace {

constexpr WIDE_PATH PLAN_PATH(u"\\plan.txt");

EFI_FILE_PROTOCOL *mFile;

EFI_STATUS ReadPiece(VOID *, UINT8 *Buffer, UINTN *Size) {
  return mFile->Read(mFile, Size, Buffer);
}

constinit PlanLines mLines(ReadPiece, nullptr);

}  // namespace

PlanLines &OpenPlanFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices, UINTN *Calls) {
  EFI_STATUS Status = OpenVolumeFile(ImageHandle, BootServices, PLAN_PATH.Text, &mFile);
  if (EFI_ERROR(Status)) {
    FailRunStatus("cannot read \\plan.txt from the boot volume", Status);
  }
  if (!ValidatePlan(mLines, *Calls)) {
    FailRun("the plan does not parse");
  }
  if (*Calls == 0) {
    FailRun(PLAN_EMPTY_REASON);
  }
  // File position and reader buffer are separate state: without this seek the second pass would
  // meet the end of the file at once.
  Status = mFile->SetPosition(mFile, 0);
  if (EFI_ERROR(Status)) {
    FailRunStatus("cannot go back to the start of \\plan.txt", Status);
  }
  mLines.Restart();
  return mLines;
}
