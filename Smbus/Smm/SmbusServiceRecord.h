// The one service record in SMRAM that carries the installed SMBus protocol.
#pragma once

#include "Protocol/SmbusHc.h"

inline constexpr UINT64 SMBUS_HOST_SIGNATURE = 0x7472626B;  // "kbrt", 'k' in the lowest byte

typedef UINT8 (*SMBUS_REG_READ)(UINT8 Index, UINT8 Offset);
typedef UINT8 (*SMBUS_REG_WRITE)(UINT8 Index, UINT8 Offset, UINT8 Value);
typedef BOOLEAN (*SMBUS_WAIT_DONE)(UINT8 Index, UINT8 *Status);

struct SMBUS_HOST_RECORD {
  UINT64 Signature;
  EFI_HANDLE Handle;
  SMBUS_REG_READ RegRead;
  SMBUS_REG_WRITE RegWrite;
  SMBUS_WAIT_DONE WaitDone;
  EFI_SMBUS_HC_PROTOCOL SmbusHc;
};
static_assert(OFFSET_OF(SMBUS_HOST_RECORD, SmbusHc) == 8 + 4 * sizeof(UINTN));
static_assert(sizeof(SMBUS_HOST_RECORD) == 8 + 8 * sizeof(UINTN));

// The driver entry: allocates the record from the SMM pool, fills it (signature, register
// routines, the protocol with SmbusHcExecute and SmbusHcUnsupported in the other three
// members) and installs its SmbusHc as EFI_SMBUS_HC_PROTOCOL in the SMM protocol database.
// Reads neither argument.
//
//   EFI_SUCCESS            installed; the record stays in SMRAM for the life of the driver
//   EFI_OUT_OF_RESOURCES   no SMM services table, or the pool answered success with no
//                          block; nothing allocated or installed
//   the pool's error       SmmAllocatePool failed; nothing allocated or installed
//   the install's error    SmmInstallProtocolInterface failed (also reported as a failed
//                          status check); the record went back to the pool and the pointer
//                          is NULL again, so nothing the driver left points at freed SMRAM
EFI_STATUS SmbusServiceEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// The same under Protocol, through whatever services table gSmst is: the driver entry of
// every phase that installs EFI_SMBUS_HC_PROTOCOL (SMM, and DXE under its own GUID).
EFI_STATUS InstallServiceRecord(const EFI_GUID *Protocol);
// ArpDevice, GetArpMap and Notify: the driver offers no address resolution. Reads none of
// its arguments, touches nothing, and answers EFI_UNSUPPORTED.
EFI_STATUS EFIAPI SmbusHcUnsupported();
// SmbusHcUnsupported's address in a member slot's own type (of the protocol or of the PEI
// PPI). Going through the address as a number says that the parameter lists differ on
// purpose, which a direct function-pointer cast would not.
template <typename MEMBER>
MEMBER SmbusHcUnsupportedAs() {
  return reinterpret_cast<MEMBER>(reinterpret_cast<UINTN>(SmbusHcUnsupported));
}
// The record's signature; 0 while there is no record.
UINT64 QueryServiceRecordSignature();
