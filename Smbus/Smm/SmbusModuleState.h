// What the start-up left behind in the driver's modules, each read through its own query
// and nothing changed: the host platform's reports (kbolt's `state`) show it.
#pragma once

#include "Base.h"

struct SMBUS_MODULE_STATE {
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

SMBUS_MODULE_STATE QuerySmbusModuleState();
