#include "qemu/PlanFile.h"

#include "qemu/DebugConsole.h"
#include "qemu/PlanRunner.h"
#include "qemu/VolumeFiles.h"

namespace {
constexpr WIDE_PATH PLAN_PATH(u"\\plan.txt");
}  // namespace

VOID ReadPlanFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices, const CHAR8 **Text,
                  UINTN *Size, UINTN *Calls) {
  UINT8 *Plan = nullptr;
  const EFI_STATUS Status = ReadVolumeFile(ImageHandle, BootServices, PLAN_PATH.Text, &Plan, Size);
  if (EFI_ERROR(Status)) {
    FailRunStatus("cannot read \\plan.txt from the boot volume", Status);
  }
  *Text = reinterpret_cast<const CHAR8 *>(Plan);
  if (!ValidatePlan(*Text, *Size, *Calls)) {
    FailRun("the plan does not parse");
  }
  if (*Calls == 0) {
    FailRun(PLAN_EMPTY_REASON);
  }
}
