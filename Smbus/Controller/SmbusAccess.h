// Locating the SMBus host controller of a chipset instance and reaching its registers.
#pragma once

#include "Guid/ChipsetTopology.h"
#include "Protocol/RegisterAccess.h"
#include "SmbusHostRegisters.h"

// The memory address of a PCI configuration register, asked of the register-access
// protocol each time (nothing is cached). Register is the low 12 bits of the offset. 0
// when the protocol or its GetRegisterAddress member is missing; otherwise whatever the
// protocol answers, 0 meaning "no such function" to every caller here.
UINT64 GetPciConfigAddress(UINT16 Segment, UINT8 Bus, UINT8 Device, UINT8 Function,
                           UINT16 Register);
// The address of configuration register 0 of the SMBus function (device 31, function 4)
// of chipset instance Index. Instance 0 is always segment 0, bus 0; instances 1-3 come from
// the topology copy. 0, after a failed-check report, for an index of 4 or more or an
// instance the topology does not mark present.
UINT64 GetSmbusConfigAddress(UINT8 Index);
// Whether controller Index has an I/O window to reach: a configuration address, and a base
// register that is neither 0 after the mask (nobody programmed it; the window would lie on
// the legacy DMA controller) nor all ones (no function answers). Reads the base register
// once and touches nothing else.
BOOLEAN SmbusHasIoWindow(UINT8 Index);
// One byte access to the controller's I/O register at Offset (SMB_STATUS ... SMB_AUX_CONTROL).
// Each access reads the function's SMB_CFG_IO_BASE first, so a base moved by someone else
// takes effect at once. A controller without an I/O window (as SmbusHasIoWindow judges) is
// not touched: the read answers 0xFF, as a floating bus does. SmbusRegWrite returns Value,
// written or not.
UINT8 SmbusRegRead(UINT8 Index, UINT8 Offset);
UINT8 SmbusRegWrite(UINT8 Index, UINT8 Offset, UINT8 Value);
// Finds the topology GUID HOB and sets *Topology to its table (in the HOB, outside SMRAM).
//   EFI_SUCCESS               found, long enough for the whole table, of the revision read
//   EFI_INVALID_PARAMETER     Topology is NULL
//   EFI_NOT_FOUND             no such HOB (reported as a failed check)
//   EFI_INCOMPATIBLE_VERSION  too short or another revision (reported); *Topology untouched
EFI_STATUS GetChipsetTopology(CHIPSET_TOPOLOGY_INFO **Topology);

// Start-up steps.
// Locates the register-access protocol in the SMM database and keeps it for every lookup;
// a second call keeps the first result. EFI_SUCCESS also when there is no SMM services
// table yet (nothing to look in); the lookup's error when it fails (reported, nothing
// kept); EFI_UNSUPPORTED when the lookup succeeds with a NULL interface.
EFI_STATUS LocateRegisterAccess();
// Copies the topology table into the driver's own copy. EFI_UNSUPPORTED (reported) when
// GetChipsetTopology finds none usable; the copy then stays all zero, so only instance 0
// can be reached.
EFI_STATUS LoadChipsetTopology();

// TRUE once LocateRegisterAccess() has found the protocol.
BOOLEAN RegisterAccessLocated();
// TRUE when LoadChipsetTopology() copied a table of the revision the driver reads.
BOOLEAN TopologyLoaded();
