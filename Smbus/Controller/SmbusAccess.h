// Locating the SMBus host controller of a chipset instance and reaching its registers.
#pragma once

#include "Guid/ChipsetTopology.h"
#include "Protocol/RegisterAccess.h"
#include "SmbusHostRegisters.h"

extern REGISTER_ACCESS_PROTOCOL *mRegisterAccess;
extern CHIPSET_TOPOLOGY_INFO mChipsetTopology;

UINT64 GetPciConfigAddress(UINT16 Segment, UINT8 Bus, UINT8 Device, UINT8 Function,
                           UINT16 Register);
UINT64 GetSmbusConfigAddress(UINT8 Index);
UINT8 SmbusRegRead(UINT8 Index, UINT8 Offset);
UINT8 SmbusRegWrite(UINT8 Index, UINT8 Offset, UINT8 Value);
EFI_STATUS GetChipsetTopology(CHIPSET_TOPOLOGY_INFO **Topology);

// Start-up steps.
EFI_STATUS LocateRegisterAccess();
EFI_STATUS LoadChipsetTopology();
