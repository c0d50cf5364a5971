// Runs a plan against the driver's installed SMBus protocol, one event line per call.
#pragma once

#include "Protocol/SmbusHc.h"

// Checks every line before anything runs; on the first bad line prints where and why and
// returns FALSE.
BOOLEAN ValidatePlan(const CHAR8 *Text, UINTN Size);
// Runs the (validated) plan. A "hang" line never returns.
VOID RunPlan(const CHAR8 *Text, UINTN Size, EFI_SMBUS_HC_PROTOCOL *Smbus);
