// The transaction engine behind the Execute member of the SMBus host controller protocol.
#pragma once

#include "Protocol/SmbusHc.h"

inline constexpr UINTN SMB_BLOCK_BUFFER_SIZE = 32;
inline constexpr UINTN SMB_I2C_READ_MAX = 256;
inline constexpr UINT32 SMB_MAX_ATTEMPTS = 3;
inline constexpr UINT32 SMB_BYTE_POLL_LIMIT = 100;

EFI_STATUS EFIAPI SmbusHcExecute(const EFI_SMBUS_HC_PROTOCOL *This,
                                 EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                                 EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation,
                                 BOOLEAN PecCheck, UINTN *Length, VOID *Buffer);
EFI_STATUS SmbusRunTransaction(UINT8 Index, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                               EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation,
                               BOOLEAN PecCheck, UINTN *Length, VOID *Buffer);
