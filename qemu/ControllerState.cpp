/*
 * Takes a snapshot of the SMBus controller, configuration space first, because the I/O base found
 * there decides whether ports are read.
 */
#include "qemu/ControllerState.h"

#include "qemu/PortIo.h"
#include "qemu/Q35Platform.h"

VOID ReadControllerState(CONTROLLER_STATE &State) {
  State.Command = static_cast<UINT16>(Q35SmbusConfig32(SMB_CFG_COMMAND));
  State.HostConfig = static_cast<UINT8>(Q35SmbusConfig32(SMB_CFG_HOST_CONFIG));
  State.IoBase = Q35SmbusIoBase();
  for (UINTN Index = 0; Index < CONTROLLER_REGISTERS; Index++) {
    // Without a base, the offsets alone would address unrelated ports.
    State.Registers[Index] =
        State.IoBase == 0
            ? 0
            : PortIn8(static_cast<UINT16>(State.IoBase + gControllerRegisters[Index].Offset));
  }
}
