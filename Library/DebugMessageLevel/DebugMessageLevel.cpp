#include "Library/DebugMessageLevel/DebugMessageLevel.h"

#include "Library/DebugMessageLevel/DebugLevelState.h"
#include "Library/DebugMessageLevel/DebugVariables.h"
#include "Platform/HobLib.h"
#include "Platform/MemoryLib.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"

MODULE_STATE UINT32 mDebugLevel;
MODULE_STATE BOOLEAN mDebugLevelFixed;
// Set while a lookup runs. The HOB lookup reports a missing HOB list with a status check,
// whose message asks for the level again; that inner query answers with the level as it
// stands instead of starting another lookup.
MODULE_STATE static BOOLEAN mDebugLevelLookupActive;

static constexpr UINTN DEBUG_LEVEL_HOB_LEVEL_OFFSET = 24;

// The HOB, handed over by an earlier phase, is the whole answer while SMM is not yet known.
static VOID ReadDebugLevelHob() {
  const VOID *Hob = GetFirstGuidHob(&gDebugMessageConfigGuid);
  if (Hob == nullptr || GetHobLength(Hob) != DEBUG_LEVEL_HOB_LENGTH) {
    return;
  }
  UINT32 Level;
  CopyMem(&Level, static_cast<const UINT8 *>(Hob) + DEBUG_LEVEL_HOB_LEVEL_OFFSET, sizeof(Level));
  mDebugLevel = Level;
  mDebugLevelFixed = TRUE;
}

static UINT32 EfiDebugBits(const UINT8 (&Buffer)[EFIDEBUG_VARIABLE_SIZE]) {
  const UINT32 Value = static_cast<UINT32>(Buffer[0]) | (static_cast<UINT32>(Buffer[1]) << 8) |
                       (static_cast<UINT32>(Buffer[2]) << 16) |
                       (static_cast<UINT32>(Buffer[3]) << 24);
  return Value & EFIDEBUG_LEVEL_BITS;
}

static VOID ReadDebugLevelVariables() {
  UINT32 BaseLevel;
  const EFI_STATUS ConfigStatus = ReadDebugMessageConfig(&BaseLevel);

  UINT8 EfiDebug[EFIDEBUG_VARIABLE_SIZE];
  ZeroMem(EfiDebug, sizeof(EfiDebug));
  const DEBUG_VARIABLE_READ Read = ReadDebugVariable(
      EFIDEBUG_VARIABLE_NAME.Text, gEfiDebugVariableGuid, sizeof(EfiDebug), EfiDebug);
  if (Read.StoreReached) {
    mDebugLevel = EFI_ERROR(Read.Status) ? BaseLevel : (BaseLevel | EfiDebugBits(EfiDebug));
  }
  // Only the configuration record settles the level; "EFIDebug" is read afresh each time.
  if (ConfigStatus == EFI_SUCCESS) {
    mDebugLevelFixed = TRUE;
  }
}

UINT32 GetDebugMessageLevel() {
  if (mDebugLevelFixed || mDebugLevelLookupActive) {
    return mDebugLevel;
  }
  mDebugLevelLookupActive = TRUE;
  if (gSmst == nullptr) {
    ReadDebugLevelHob();
  } else {
    ReadDebugLevelVariables();
  }
  mDebugLevelLookupActive = FALSE;
  return mDebugLevel;
}

EFI_STATUS InitDebugMessageLevel() {
  if (!mDebugLevelFixed) {
    mDebugLevel = DEFAULT_DEBUG_LEVEL;
  }
  GetDebugMessageLevel();
  return EFI_SUCCESS;
}

UINT32 QueryDebugLevel() {
  return mDebugLevel;
}

BOOLEAN DebugLevelFixed() {
  return mDebugLevelFixed != 0 ? TRUE : FALSE;
}
