// What locating the controllers left behind, for the controller files and their white-box
// tests only: everything else asks RegisterAccessLocated() and TopologyLoaded().
#pragma once

#include "Guid/ChipsetTopology.h"
#include "Protocol/RegisterAccess.h"

// The register-access protocol, once located; NULL until then (every lookup answers 0).
extern REGISTER_ACCESS_PROTOCOL *mRegisterAccess;
// The copy of the topology table taken at start-up; all zero when there was none.
extern CHIPSET_TOPOLOGY_INFO mChipsetTopology;
