// The PEI plan client: a PEIM that waits for KestrelBolt's EFI_PEI_SMBUS2_PPI (its
// dependency expression), reads the plan from QEMU's firmware configuration device (PEI
// has no file system) and runs it through the PPI, one event line per call on the debug
// console, then ends QEMU through isa-debug-exit while still in PEI.
#include "Pi/PiPeiCis.h"
#include "Ppi/Smbus2.h"
#include "qemu/DebugConsole.h"
#include "qemu/PlanRunner.h"
#include "qemu/pei/FwCfg.h"

namespace {

constexpr const CHAR8 *PLAN_FILE = "opt/kestrelbolt/plan.txt";
constexpr UINTN PAGE_SIZE = 4096;
// A soak's plan of 100,000 calls is a few MiB; more is no plan of ours.
constexpr UINT32 PLAN_LIMIT = 64u << 20;

}  // namespace

extern "C" EFI_STATUS EFIAPI KboltPeiPlanClientEntry(EFI_PEI_FILE_HANDLE,
                                                     const EFI_PEI_SERVICES **PeiServices) {
  ConsoleNote("PEI plan client started");
  VOID *Found = nullptr;
  EFI_STATUS Status =
      (*PeiServices)->LocatePpi(PeiServices, &gEfiPeiSmbus2PpiGuid, 0, nullptr, &Found);
  if (EFI_ERROR(Status) || Found == nullptr) {
    FailRunStatus("no EFI_PEI_SMBUS2_PPI (was the PEIM dispatched?)", Status);
  }
  UINT32 Size = 0;
  UINT16 Key = 0;
  if (!FwCfgFindFile(PLAN_FILE, &Size, &Key)) {
    FailRun("no opt/kestrelbolt/plan.txt in QEMU's firmware configuration (-fw_cfg)");
  }
  if (Size > PLAN_LIMIT) {
    FailRun("the plan in the firmware configuration is larger than 64 MiB");
  }
  EFI_PHYSICAL_ADDRESS Pages = 0;
  Status = (*PeiServices)
               ->AllocatePages(PeiServices, EfiBootServicesData,
                               (Size + 1 + PAGE_SIZE - 1) / PAGE_SIZE, &Pages);
  if (EFI_ERROR(Status)) {
    FailRunStatus("no pages for the plan", Status);
  }
  auto *Text = reinterpret_cast<CHAR8 *>(static_cast<UINTN>(Pages));
  FwCfgRead(Key, Text, Size);
  Text[Size] = '\0';
  UINTN Calls = 0;
  if (!ValidatePlan(Text, Size, Calls)) {
    FailRun("the plan does not parse");
  }
  if (Calls == 0) {
    FailRun(PLAN_EMPTY_REASON);
  }
  ConsoleNote("plan starts");
  // The PPI begins with the protocol's four members, with the same parameters.
  RunPlan(Text, Size, static_cast<EFI_SMBUS_HC_PROTOCOL *>(Found));
  ConsoleNote("PASS: plan ran to the end");
  EndRun(RUN_PASS);
}
