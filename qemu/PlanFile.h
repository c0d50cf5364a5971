// The plan a boot application runs: \plan.txt on the volume it was loaded from, read in
// pieces through one fixed buffer, so that its size is bounded by nothing but the volume.
#pragma once

#include "Uefi/UefiTables.h"
#include "qemu/PlanLines.h"

// Opens \plan.txt and checks every line before anything runs. Ends the run as failed when
// the file cannot be read, a line does not parse or the plan holds no calls; otherwise
// *Calls is the number of calls in it and the lines handed back start again at the first,
// for the run. The file stays open to the end of the run.
PlanLines &OpenPlanFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices, UINTN *Calls);
