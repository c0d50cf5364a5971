/*
 * Finds the SMM system table through boot services, so it works only while those exist; a failed
 * step is noted on the console and gives nullptr, on which the callers' entry points return
 * EFI_UNSUPPORTED.
 */
#include "qemu/smm/SmmServices.h"

#include "Protocol/SmmBase2.h"
#include "qemu/DebugConsole.h"

EFI_SMM_SYSTEM_TABLE2 *LocateSmst(EFI_BOOT_SERVICES *BootServices) {
  EFI_SMM_BASE2_PROTOCOL *SmmBase = nullptr;
  EFI_STATUS Status = BootServices->LocateProtocol(&gEfiSmmBase2ProtocolGuid, nullptr,
                                                   reinterpret_cast<VOID **>(&SmmBase));
  if (EFI_ERROR(Status) || SmmBase == nullptr) {
    ConsoleNoteStatus("no EFI_SMM_BASE2_PROTOCOL", Status);
    return nullptr;
  }
  BOOLEAN InSmram = FALSE;
  Status = SmmBase->InSmm(SmmBase, &InSmram);
  // InSmm can succeed and still answer FALSE, so the flag is tested too; the note omits Status,
  // which may then be EFI_SUCCESS.
  if (EFI_ERROR(Status) || InSmram != TRUE) {
    ConsoleNote("not started in SMM");
    return nullptr;
  }
  EFI_SMM_SYSTEM_TABLE2 *Smst = nullptr;
  Status = SmmBase->GetSmstLocation(SmmBase, &Smst);
  if (EFI_ERROR(Status) || Smst == nullptr) {
    ConsoleNoteStatus("GetSmstLocation", Status);
    return nullptr;
  }
  return Smst;
}
