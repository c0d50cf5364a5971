/*
 * Fills the snapshot field by field from the modules that own the state and returns it by value;
 * State starts uninitialised, so a new struct field needs its own assignment here.
 */
#include "Smbus/Smm/SmbusModuleState.h"

#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Smm/SmbusServiceRecord.h"

SMBUS_MODULE_STATE QuerySmbusModuleState() {
  SMBUS_MODULE_STATE State;
  State.TscFrequency = QueryTscFrequency();
  State.DebugLevel = QueryDebugLevel();
  State.DebugLevelFixed = DebugLevelFixed();
  State.RegisterAccessLocated = RegisterAccessLocated();
  State.TopologyLoaded = TopologyLoaded();
  State.RecordSignature = QueryServiceRecordSignature();
  return State;
}
