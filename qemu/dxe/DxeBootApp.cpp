// The boot application of the DXE rig: a consumer of the DXE driver's protocol, as a board's
// SMBIOS or BMC driver would be. It reads \plan.txt, finds EFI_SMBUS_HC_PROTOCOL in the DXE
// protocol database (where the DXE core's dispatch of KestrelBoltDxe.ffs put it), runs the
// plan through it, one event line per call, and ends QEMU through isa-debug-exit.
#include "qemu/DebugConsole.h"
#include "qemu/PlanFile.h"
#include "qemu/PlanRunner.h"

extern "C" EFI_STATUS EFIAPI KboltDxeBootEntry(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  BootServices->SetWatchdogTimer(0, 0, 0, nullptr);
  ConsoleNote("DXE boot application started");

  UINTN Calls = 0;
  PlanLines &Plan = OpenPlanFile(ImageHandle, BootServices, &Calls);
  EFI_SMBUS_HC_PROTOCOL *Smbus = nullptr;
  const EFI_STATUS Status = BootServices->LocateProtocol(&gEfiSmbusHcProtocolGuid, nullptr,
                                                         reinterpret_cast<VOID **>(&Smbus));
  if (EFI_ERROR(Status) || Smbus == nullptr) {
    FailRunStatus("no EFI_SMBUS_HC_PROTOCOL in the DXE database (was the driver dispatched?)",
                  Status);
  }
  ConsoleNote("plan starts");
  if (!RunPlan(Plan, Smbus)) {
    FailRun("the plan could not be read to its end");
  }
  ConsoleNote("PASS: plan ran to the end");
  EndRun(RUN_PASS);
}
