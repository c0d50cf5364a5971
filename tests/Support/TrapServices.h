// Firmware tables whose every entry is a trap, for code that must call no firmware service:
// the SMBus transaction path runs after the platform has locked SMM, where a call out to
// boot or runtime services would leave SMRAM.
#pragma once

#include "Pi/PiSmmCis.h"
#include "Uefi/UefiTables.h"

namespace kbolt::fuzz {

struct TrapTables {
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_SMM_SYSTEM_TABLE2 *SmmServices;
};

// Tables whose members, and whose table pointers inside the system table, all lead to a
// finding when called.
const TrapTables &Traps();

}  // namespace kbolt::fuzz
