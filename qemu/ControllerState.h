// The state a call leaves q35's SMBus controller in, read between calls by the "controller"
// plan line: a status bit, a claim or an auxiliary setting left behind shows at the call
// that left it, and runs of one plan on different hosts (the test host, real SMM) must
// leave the same state after every call.
#pragma once

#include "Base.h"
#include "SmbusHostRegisters.h"
#include "TextFormat/TextBuffer.h"

struct CONTROLLER_REGISTER {
  const CHAR8 *Name;  // the driver's name for it
  UINT8 Offset;
};

// Every I/O register but SMB_BLOCK_DATA, whose read would move the block index.
inline constexpr UINTN CONTROLLER_REGISTERS = 8;
inline constexpr CONTROLLER_REGISTER gControllerRegisters[CONTROLLER_REGISTERS] = {
    {"SMB_STATUS", SMB_STATUS},         {"SMB_CONTROL", SMB_CONTROL},
    {"SMB_COMMAND", SMB_COMMAND},       {"SMB_ADDRESS", SMB_ADDRESS},
    {"SMB_DATA0", SMB_DATA0},           {"SMB_DATA1", SMB_DATA1},
    {"SMB_AUX_STATUS", SMB_AUX_STATUS}, {"SMB_AUX_CONTROL", SMB_AUX_CONTROL}};

struct CONTROLLER_STATE {
  UINT16 Command;                         // SMB_CFG_COMMAND
  UINT8 HostConfig;                       // SMB_CFG_HOST_CONFIG
  UINT16 IoBase;                          // 0: not assigned, and no register is read
  UINT8 Registers[CONTROLLER_REGISTERS];  // in the order of gControllerRegisters
};

// Reads only: the configuration registers, then the I/O registers when there is a base.
VOID ReadControllerState(CONTROLLER_STATE &State);

// {"event":"controller","io_base":N,"SMB_CFG_COMMAND":N,"SMB_CFG_HOST_CONFIG":N, then each
// I/O register by name when there is a base}.
VOID BuildControllerEvent(TextBuffer &Out, const CONTROLLER_STATE &State);
