// The debug message level: a 32-bit mask, one bit per category of message.
#pragma once

#include "Guid/DebugMessageConfig.h"
#include "KestrelBoltSettings.h"

UINT32 GetDebugMessageLevel();
// The level as it stands, without looking anything up.
UINT32 QueryDebugLevel();
// TRUE once the level is final: it stays for the life of the driver.
BOOLEAN DebugLevelFixed();
// Always writes a level: the mapped record, or the default when it cannot be read.
EFI_STATUS ReadDebugMessageConfig(UINT32 *Level);
UINT32 MapDebugMessageConfig(const DEBUG_MESSAGE_CONFIG *Config);
// Start-up step: puts the default in place, then reads the platform's settings once.
EFI_STATUS InitDebugMessageLevel();
