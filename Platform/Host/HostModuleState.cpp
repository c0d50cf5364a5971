#include "Platform/Host/HostModuleState.h"

#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Smm/SmbusServiceRecord.h"

extern "C" {
extern unsigned char __start_kbstate[];
extern unsigned char __stop_kbstate[];
}

// The section may hold sanitizer redzones between variables: clear it byte by byte without
// instrumentation rather than with memset.
__attribute__((no_sanitize("address"))) VOID HostResetModuleState() {
  for (volatile unsigned char *Byte = __start_kbstate; Byte < __stop_kbstate; Byte++) {
    *Byte = 0;
  }
}

HOST_MODULE_STATE HostReadModuleState() {
  HOST_MODULE_STATE State;
  State.TscFrequency = mTscFrequency;
  State.DebugLevel = mDebugLevel;
  State.DebugLevelFixed = mDebugLevelFixed != 0 ? TRUE : FALSE;
  State.RegisterAccessLocated = mRegisterAccess != nullptr ? TRUE : FALSE;
  State.TopologyLoaded = mChipsetTopology.Revision == CHIPSET_TOPOLOGY_REVISION ? TRUE : FALSE;
  State.RecordSignature = mSmbusHostRecord != nullptr ? mSmbusHostRecord->Signature : 0;
  return State;
}
