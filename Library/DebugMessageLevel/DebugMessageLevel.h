// The debug message level: a 32-bit mask, one bit per category of message.
#pragma once

#include "Guid/DebugMessageConfig.h"

extern UINT32 mDebugLevel;
extern BOOLEAN mDebugLevelFixed;

UINT32 GetDebugMessageLevel();
EFI_STATUS ReadDebugMessageConfig(UINT32 *Level);
UINT32 MapDebugMessageConfig(const DEBUG_MESSAGE_CONFIG *Config);
// Start-up step: puts the default in place, then reads the platform's settings once.
EFI_STATUS InitDebugMessageLevel();
