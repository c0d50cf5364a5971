// The SMBus host controller protocol: one layout, installed in the SMM protocol database by
// the SMM driver and in the DXE protocol database by the DXE driver, each under its own GUID.
#pragma once

#include "Uefi/UefiTables.h"

inline constexpr EFI_GUID gEfiSmmSmbusProtocolGuid = {
    0x72e40094, 0x2ee1, 0x497a, {0x8f, 0x33, 0x4c, 0x93, 0x4a, 0x9e, 0x9c, 0x0c}};
inline constexpr EFI_GUID gEfiSmbusHcProtocolGuid = {
    0xe49d33ed, 0x513d, 0x4634, {0xb6, 0x98, 0x6f, 0x55, 0xaa, 0x75, 0x1c, 0x1b}};

// Only bits 0-6 carry the address; callers may leave anything in the rest of the word.
struct EFI_SMBUS_DEVICE_ADDRESS {
  UINTN SmbusDeviceAddress : 7;
};
static_assert(sizeof(EFI_SMBUS_DEVICE_ADDRESS) == sizeof(UINTN));

typedef UINTN EFI_SMBUS_DEVICE_COMMAND;

enum EFI_SMBUS_OPERATION : UINT32 {
  EfiSmbusQuickRead,
  EfiSmbusQuickWrite,
  EfiSmbusReceiveByte,
  EfiSmbusSendByte,
  EfiSmbusReadByte,
  EfiSmbusWriteByte,
  EfiSmbusReadWord,
  EfiSmbusWriteWord,
  EfiSmbusReadBlock,
  EfiSmbusWriteBlock,
  EfiSmbusProcessCall,
  EfiSmbusBWBRProcessCall
};
static_assert(sizeof(EFI_SMBUS_OPERATION) == 4);

struct EFI_SMBUS_UDID {
  UINT32 VendorSpecificId;
  UINT16 SubsystemDeviceId;
  UINT16 SubsystemVendorId;
  UINT16 Interface;
  UINT16 DeviceId;
  UINT16 VendorId;
  UINT8 VendorRevision;
  UINT8 DeviceCapabilities;
};
static_assert(sizeof(EFI_SMBUS_UDID) == 16);

struct EFI_SMBUS_DEVICE_MAP {
  EFI_SMBUS_DEVICE_ADDRESS SmbusDeviceAddress;
  EFI_SMBUS_UDID SmbusDeviceUdid;
};
static_assert(sizeof(EFI_SMBUS_DEVICE_MAP) == sizeof(UINTN) + 16);

struct EFI_SMBUS_HC_PROTOCOL;
// Execute: one transaction with the device at SlaveAddress. *Length is read once, when the
// call begins; Buffer must hold at least that many bytes for every operation but one:
// for EfiSmbusBWBRProcessCall it must hold 32 bytes whatever *Length says. *Length there is
// the number of bytes sent, and the device's reply, of up to 32 - *Length bytes, is written
// over the buffer from Buffer[0]; the caller cannot say how large its buffer is, so a
// shorter buffer is overrun by a long reply.
typedef EFI_STATUS(EFIAPI *EFI_SMBUS_HC_EXECUTE_OPERATION)(const EFI_SMBUS_HC_PROTOCOL *This,
                                                           EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                                                           EFI_SMBUS_DEVICE_COMMAND Command,
                                                           EFI_SMBUS_OPERATION Operation,
                                                           BOOLEAN PecCheck, UINTN *Length,
                                                           VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SMBUS_HC_PROTOCOL_ARP_DEVICE)(
    const EFI_SMBUS_HC_PROTOCOL *This, BOOLEAN ArpAll, EFI_SMBUS_UDID *SmbusUdid,
    EFI_SMBUS_DEVICE_ADDRESS *SlaveAddress);
typedef EFI_STATUS(EFIAPI *EFI_SMBUS_HC_PROTOCOL_GET_ARP_MAP)(
    const EFI_SMBUS_HC_PROTOCOL *This, UINTN *Length, EFI_SMBUS_DEVICE_MAP **SmbusDeviceMap);
typedef EFI_STATUS(EFIAPI *EFI_SMBUS_NOTIFY_FUNCTION)(EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                                                      UINTN Data);
typedef EFI_STATUS(EFIAPI *EFI_SMBUS_HC_PROTOCOL_NOTIFY)(const EFI_SMBUS_HC_PROTOCOL *This,
                                                         EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                                                         UINTN Data,
                                                         EFI_SMBUS_NOTIFY_FUNCTION NotifyFunction);

struct EFI_SMBUS_HC_PROTOCOL {
  EFI_SMBUS_HC_EXECUTE_OPERATION Execute;
  EFI_SMBUS_HC_PROTOCOL_ARP_DEVICE ArpDevice;
  EFI_SMBUS_HC_PROTOCOL_GET_ARP_MAP GetArpMap;
  EFI_SMBUS_HC_PROTOCOL_NOTIFY Notify;
};
static_assert(sizeof(EFI_SMBUS_HC_PROTOCOL) == 4 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMBUS_HC_PROTOCOL, Notify) == 3 * sizeof(UINTN));
