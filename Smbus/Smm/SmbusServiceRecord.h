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
static_assert(OFFSET_OF(SMBUS_HOST_RECORD, SmbusHc) == 40);
static_assert(sizeof(SMBUS_HOST_RECORD) == 72);

EFI_STATUS SmbusServiceEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI SmbusHcUnsupported();
// The record's signature; 0 while there is no record.
UINT64 QueryServiceRecordSignature();
