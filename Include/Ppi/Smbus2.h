// The PEI SMBus PPI: the four members of EFI_SMBUS_HC_PROTOCOL with the same parameters,
// then the identifier of the controller the instance drives.
#pragma once

#include "Protocol/SmbusHc.h"

// Declares the SMBus controller interface for the PEI phase. A caller locates an instance by the
// GUID, passes it back as This in each call, and can tell several controllers apart by Identifier.
// Addresses, commands and operations use the types of the DXE protocol, so only the interface
// pointer and the notification callback differ.
inline constexpr EFI_GUID gEfiPeiSmbus2PpiGuid = {
    0x9ca93627, 0xb65b, 0x4324, {0xa2, 0x02, 0xc0, 0xb4, 0x61, 0x76, 0x45, 0x43}};

struct EFI_PEI_SMBUS2_PPI;
// Length is a pointer because it works both ways: the caller gives the buffer's size and gets back
// the byte count.
typedef EFI_STATUS(EFIAPI *EFI_PEI_SMBUS2_PPI_EXECUTE_OPERATION)(
    const EFI_PEI_SMBUS2_PPI *This, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
    EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation, BOOLEAN PecCheck,
    UINTN *Length, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_PEI_SMBUS2_PPI_ARPDEVICE)(const EFI_PEI_SMBUS2_PPI *This,
                                                         BOOLEAN ArpAll, EFI_SMBUS_UDID *SmbusUdid,
                                                         EFI_SMBUS_DEVICE_ADDRESS *SlaveAddress);
typedef EFI_STATUS(EFIAPI *EFI_PEI_SMBUS2_PPI_GETARPMAP)(const EFI_PEI_SMBUS2_PPI *This,
                                                         UINTN *Length,
                                                         EFI_SMBUS_DEVICE_MAP **SmbusDeviceMap);
// The callback receives the PPI it was registered through, so one function can serve several
// controllers.
typedef EFI_STATUS(EFIAPI *EFI_PEI_SMBUS_NOTIFY2_FUNCTION)(const EFI_PEI_SMBUS2_PPI *SmbusPpi,
                                                           EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                                                           UINTN Data);
typedef EFI_STATUS(EFIAPI *EFI_PEI_SMBUS2_PPI_NOTIFY)(
    const EFI_PEI_SMBUS2_PPI *This, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress, UINTN Data,
    EFI_PEI_SMBUS_NOTIFY2_FUNCTION NotifyFunction);

struct EFI_PEI_SMBUS2_PPI {
  EFI_PEI_SMBUS2_PPI_EXECUTE_OPERATION Execute;
  EFI_PEI_SMBUS2_PPI_ARPDEVICE ArpDevice;
  EFI_PEI_SMBUS2_PPI_GETARPMAP GetArpMap;
  EFI_PEI_SMBUS2_PPI_NOTIFY Notify;
  EFI_GUID Identifier;
};
// The GUID is stored in place after four pointers, at offset 32 on x64 and 16 on IA32.
static_assert(OFFSET_OF(EFI_PEI_SMBUS2_PPI, Identifier) == 4 * sizeof(UINTN));
