// The SMBus host controller: its I/O registers, their bits, the protocol codes and the
// configuration registers of its PCI function.
#pragma once

#include "Base.h"

inline constexpr UINT8 SMBUS_PCI_DEVICE = 31;
inline constexpr UINT8 SMBUS_PCI_FUNCTION = 4;

// I/O registers, as offsets from the I/O base.
inline constexpr UINT8 SMB_STATUS = 0x00;
inline constexpr UINT8 SMB_CONTROL = 0x02;
inline constexpr UINT8 SMB_COMMAND = 0x03;
inline constexpr UINT8 SMB_ADDRESS = 0x04;
inline constexpr UINT8 SMB_DATA0 = 0x05;
inline constexpr UINT8 SMB_DATA1 = 0x06;
inline constexpr UINT8 SMB_BLOCK_DATA = 0x07;
inline constexpr UINT8 SMB_AUX_STATUS = 0x0C;
inline constexpr UINT8 SMB_AUX_CONTROL = 0x0D;
inline constexpr UINT8 SMB_IO_WINDOW_SIZE = 32;

// SMB_STATUS bits. Status bits are cleared by writing 1s to them.
inline constexpr UINT8 SMB_STS_BUSY = 0x01;
inline constexpr UINT8 SMB_STS_DONE = 0x02;
inline constexpr UINT8 SMB_STS_DEVICE_ERROR = 0x04;
inline constexpr UINT8 SMB_STS_BUS_ERROR = 0x08;
// Set by the controller once a KILL has ended a transfer.
inline constexpr UINT8 SMB_STS_FAILED = 0x10;
// SMBALERT# was asserted: the alert belongs to whoever handles it, never cleared here.
inline constexpr UINT8 SMB_STS_ALERT = 0x20;
inline constexpr UINT8 SMB_STS_IN_USE = 0x40;
inline constexpr UINT8 SMB_STS_BYTE_DONE = 0x80;
// Any of these ends the completion wait: BYTE_DONE too, since the first byte of a multi-byte
// read is signalled by it rather than by DONE.
inline constexpr UINT8 SMB_STS_FINISHED_MASK =
    SMB_STS_DONE | SMB_STS_DEVICE_ERROR | SMB_STS_BUS_ERROR | SMB_STS_BYTE_DONE;
static_assert(SMB_STS_FINISHED_MASK == 0x8E);
// What a transfer of the driver's leaves in the register: cleared between attempts, where
// the driver keeps its claim (SMB_STS_BUSY is read-only, SMB_STS_ALERT not the driver's).
inline constexpr UINT8 SMB_STS_TRANSFER_BITS =
    SMB_STS_DONE | SMB_STS_DEVICE_ERROR | SMB_STS_BUS_ERROR | SMB_STS_FAILED | SMB_STS_BYTE_DONE;
static_assert(SMB_STS_TRANSFER_BITS == 0x9E);
// The last write of a call: the transfer's bits cleared and the claim released with them.
inline constexpr UINT8 SMB_STS_RELEASE = SMB_STS_TRANSFER_BITS | SMB_STS_IN_USE;
static_assert(SMB_STS_RELEASE == 0xDE);

// SMB_CONTROL bits and protocol codes (bits 2-4, written together with SMB_CTL_START).
// KILL is the only way to end a transfer that does not end by itself; START is refused while
// it stays set.
inline constexpr UINT8 SMB_CTL_KILL = 0x02;
inline constexpr UINT8 SMB_CTL_LAST_BYTE = 0x20;
inline constexpr UINT8 SMB_CTL_START = 0x40;
inline constexpr UINT8 SMB_CTL_LAST_BYTE_CLEAR = static_cast<UINT8>(~SMB_CTL_LAST_BYTE);
static_assert(SMB_CTL_LAST_BYTE_CLEAR == 0xDF);
inline constexpr UINT8 SMB_PROTO_QUICK = 0x00;
inline constexpr UINT8 SMB_PROTO_BYTE = 0x04;
inline constexpr UINT8 SMB_PROTO_BYTE_DATA = 0x08;
inline constexpr UINT8 SMB_PROTO_WORD_DATA = 0x0C;
inline constexpr UINT8 SMB_PROTO_PROCESS_CALL = 0x10;
inline constexpr UINT8 SMB_PROTO_BLOCK = 0x14;
inline constexpr UINT8 SMB_PROTO_I2C_READ = 0x18;
inline constexpr UINT8 SMB_PROTO_BLOCK_PROCESS = 0x1C;

// Auxiliary registers.
inline constexpr UINT8 SMB_AUX_PEC = 0x01;
inline constexpr UINT8 SMB_AUX_BLOCK_BUFFER = 0x02;
inline constexpr UINT8 SMB_AUX_CRC_ERROR = 0x01;

// Configuration registers of the SMBus function, from its configuration register 0.
inline constexpr UINT8 SMB_CFG_COMMAND = 0x04;
inline constexpr UINT8 SMB_CFG_IO_BASE = 0x20;
inline constexpr UINT8 SMB_CFG_HOST_CONFIG = 0x40;
inline constexpr UINT8 SMB_CFG_IO_ENABLE = 0x01;
inline constexpr UINT8 SMB_HCFG_HOST_ENABLE = 0x01;
// A transaction's end raises an SMI instead of only setting the status.
inline constexpr UINT8 SMB_HCFG_SMI_ENABLE = 0x02;
// The controller speaks I2C instead of SMBus protocols.
inline constexpr UINT8 SMB_HCFG_I2C_ENABLE = 0x04;
// What the driver's transactions need clear; the bits are another agent's while it holds the
// controller, so they are cleared only once the driver does.
inline constexpr UINT8 SMB_HCFG_MODE_BITS = SMB_HCFG_SMI_ENABLE | SMB_HCFG_I2C_ENABLE;
inline constexpr UINT8 SMB_HCFG_KEEP_MASK = static_cast<UINT8>(~SMB_HCFG_MODE_BITS);
static_assert(SMB_HCFG_KEEP_MASK == 0xF9);

// The base register decodes a 32-byte window: address bits 5-15 of the port space.
inline constexpr UINT32 SMB_IO_PORT_SPACE_MASK = 0xFFFF;
inline constexpr UINT32 SMB_IO_BASE_MASK =
    SMB_IO_PORT_SPACE_MASK & ~static_cast<UINT32>(SMB_IO_WINDOW_SIZE - 1);
static_assert(SMB_IO_BASE_MASK == 0xFFE0);
// What a base register reads when no function answers (a master abort).
inline constexpr UINT32 SMB_IO_BASE_ABSENT = 0xFFFFFFFF;
