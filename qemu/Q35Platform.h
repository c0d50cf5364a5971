// What the test host knows about QEMU's q35 machine: where its PCI Express configuration
// window is, its ACPI PM timer, and the register-access protocol that maps the driver's
// SMBus function (device 31, function 4) to where q35 has it (device 31, function 3).
#pragma once

#include "Protocol/RegisterAccess.h"

// The ECAM base from the host bridge's PCIEXBAR (00:00.0 register 0x60); 0 when the
// window is off.
UINT64 Q35EcamBase();
// The ACPI PM timer port (PMBASE of 00:1f.0 plus 8); 0 when ACPI decoding is off.
UINT16 Q35PmTimerPort();
// The I/O base in q35's SMBus function (00:1f.3, register 0x20); 0 while PCI enumeration
// has not assigned it.
UINT16 Q35SmbusIoBase();
// A 32-bit configuration register of q35's SMBus function (00:1f.3).
UINT32 Q35SmbusConfig32(UINT8 Register);
// Gives the SMBus function its I/O window, as a PEI platform module does before PCI
// enumeration (which later assigns one of its own).
VOID Q35SetSmbusIoBase(UINT16 Base);
// TSC ticks per second, measured over 50 ms of the PM timer; 0 when the timer does not run.
UINT64 MeasureTscAgainstPmTimer(UINT16 TimerPort);

// The register-access protocol for q35 over the ECAM window at Base.
REGISTER_ACCESS_PROTOCOL *Q35RegisterAccess(UINT64 EcamBase);
// Requests the driver made, for the run's summary.
UINTN Q35RegisterAccessCalls();
