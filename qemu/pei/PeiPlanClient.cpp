// The PEI plan client: a PEIM that waits for KestrelBolt's EFI_PEI_SMBUS2_PPI (its
// dependency expression), reads the plan from QEMU's firmware configuration device (PEI
// has no file system) and runs it through the PPI, one event line per call on the debug
// console, then ends QEMU through isa-debug-exit while still in PEI. The plan is read in
// pieces through the plan reader's one buffer, twice: checked whole, then run.
#include "Pi/PiPeiCis.h"
#include "Ppi/Smbus2.h"
#include "qemu/DebugConsole.h"
#include "qemu/PlanRunner.h"
#include "qemu/pei/FwCfg.h"

namespace {

constexpr const CHAR8 *PLAN_FILE = "opt/kestrelbolt/plan.txt";

UINT16 mPlanKey;
UINT32 mPlanSize;
UINT32 mPlanRead;

EFI_STATUS ReadPiece(VOID *, UINT8 *Buffer, UINTN *Size) {
  const UINT32 Left = mPlanSize - mPlanRead;
  if (*Size > Left) {
    *Size = Left;
  }
  FwCfgRead(Buffer, *Size);
  mPlanRead += static_cast<UINT32>(*Size);
  return EFI_SUCCESS;
}

constinit PlanLines mLines(ReadPiece, nullptr);

VOID FromTheStart() {
  FwCfgSelect(mPlanKey);
  mPlanRead = 0;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI KboltPeiPlanClientEntry(EFI_PEI_FILE_HANDLE,
                                                     const EFI_PEI_SERVICES **PeiServices) {
  ConsoleNote("PEI plan client started");
  VOID *Found = nullptr;
  const EFI_STATUS Status =
      (*PeiServices)->LocatePpi(PeiServices, &gEfiPeiSmbus2PpiGuid, 0, nullptr, &Found);
  if (EFI_ERROR(Status) || Found == nullptr) {
    FailRunStatus("no EFI_PEI_SMBUS2_PPI (was the PEIM dispatched?)", Status);
  }
  if (!FwCfgFindFile(PLAN_FILE, &mPlanSize, &mPlanKey)) {
    FailRun("no opt/kestrelbolt/plan.txt in QEMU's firmware configuration (-fw_cfg)");
  }
  FromTheStart();
  UINTN Calls = 0;
  if (!ValidatePlan(mLines, Calls)) {
    FailRun("the plan does not parse");
  }
  if (Calls == 0) {
    FailRun(PLAN_EMPTY_REASON);
  }
  FromTheStart();
  mLines.Restart();
  ConsoleNote("plan starts");
  // The PPI begins with the protocol's four members, with the same parameters.
  if (!RunPlan(mLines, static_cast<EFI_SMBUS_HC_PROTOCOL *>(Found))) {
    FailRun("the plan could not be read to its end");
  }
  ConsoleNote("PASS: plan ran to the end");
  EndRun(RUN_PASS);
}
