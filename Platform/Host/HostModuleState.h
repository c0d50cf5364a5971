// The driver's module variables as the host resets them between boots in one process.
// Reading them is the driver's own business (Smbus/Smm/SmbusModuleState.h).
#pragma once

#include "Base.h"

// Brings every module variable of the driver back to its load value (all zero), so that a
// process can boot the driver more than once.
VOID HostResetModuleState();
