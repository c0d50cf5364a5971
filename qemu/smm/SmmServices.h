// What the SMM modules of the real-SMM rig share: finding the SMM services table from an
// SMM driver's entry point.
#pragma once

#include "Pi/PiSmmCis.h"

// The SMM services table through EFI_SMM_BASE2_PROTOCOL, or NULL (with a note on the
// debug console) when the module was not started by an SMM core.
EFI_SMM_SYSTEM_TABLE2 *LocateSmst(EFI_BOOT_SERVICES *BootServices);
