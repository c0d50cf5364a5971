// The TSC frequency configuration table entry as the q35 platform modules publish it (the
// SMM and DXE rigs'), measured against q35's PM timer.
#pragma once

#include "Uefi/UefiTables.h"

// Measures, publishes and notes the rate and the table's status on the debug console;
// FALSE (after a FAIL note) when the timer is off or does not advance, or the table could
// not be installed.
BOOLEAN PublishQ35TscFrequencyTable(EFI_BOOT_SERVICES *BootServices);
