// The driver's module variables as the host sees them: brought back to their load values
// between boots in one process, and read for reports (kbolt's `state`).
#pragma once

#include "Base.h"

// Brings every module variable of the driver back to its load value (all zero), so that a
// process can boot the driver more than once.
VOID HostResetModuleState();

// What the start-up left behind, read without changing anything.
struct HOST_MODULE_STATE {
  UINT64 TscFrequency;
  UINT32 DebugLevel;
  BOOLEAN DebugLevelFixed;
  // The register-access protocol was located.
  BOOLEAN RegisterAccessLocated;
  // The topology copy holds a table of the revision the driver reads.
  BOOLEAN TopologyLoaded;
  // The service record's signature; 0 while there is no record.
  UINT64 RecordSignature;
};

HOST_MODULE_STATE HostReadModuleState();
