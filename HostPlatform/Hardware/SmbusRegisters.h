// Register file of the ICH-style SMBus host controller, in datasheet order: the 32-byte
// I/O window and the controller's PCI configuration registers. The model speaks the
// datasheet's names; where the driver has its own name for a register or bit (its
// Include/SmbusHostRegisters.h), that name stands beside it, and the register table below
// carries both, so that a trace can say either.
#pragma once

#include <cstdint>

namespace kbolt::hw::smbus {

// I/O window, offsets from the base in the function's I/O BAR.
inline constexpr uint8_t kHstSts = 0x00;       // SMB_STATUS
inline constexpr uint8_t kHstCnt = 0x02;       // SMB_CONTROL
inline constexpr uint8_t kHstCmd = 0x03;       // SMB_COMMAND
inline constexpr uint8_t kXmitSlva = 0x04;     // SMB_ADDRESS
inline constexpr uint8_t kHstD0 = 0x05;        // SMB_DATA0
inline constexpr uint8_t kHstD1 = 0x06;        // SMB_DATA1
inline constexpr uint8_t kHostBlockDb = 0x07;  // SMB_BLOCK_DATA
inline constexpr uint8_t kPec = 0x08;
inline constexpr uint8_t kRcvSlva = 0x09;
inline constexpr uint8_t kSlvData0 = 0x0A;
inline constexpr uint8_t kSlvData1 = 0x0B;
inline constexpr uint8_t kAuxSts = 0x0C;  // SMB_AUX_STATUS
inline constexpr uint8_t kAuxCtl = 0x0D;  // SMB_AUX_CONTROL
inline constexpr uint8_t kSmlinkPinCtl = 0x0E;
inline constexpr uint8_t kSmbusPinCtl = 0x0F;
inline constexpr uint8_t kSlvSts = 0x10;
inline constexpr uint8_t kSlvCmd = 0x11;
inline constexpr uint8_t kNotifyDaddr = 0x14;
inline constexpr uint8_t kNotifyDlow = 0x16;
inline constexpr uint8_t kNotifyDhigh = 0x17;
inline constexpr unsigned kWindowSize = 32;

// HST_STS.
inline constexpr uint8_t kStsHostBusy = 0x01;  // SMB_STS_BUSY
inline constexpr uint8_t kStsIntr = 0x02;      // SMB_STS_DONE
inline constexpr uint8_t kStsDevErr = 0x04;    // SMB_STS_DEVICE_ERROR
inline constexpr uint8_t kStsBusErr = 0x08;    // SMB_STS_BUS_ERROR
inline constexpr uint8_t kStsFailed = 0x10;
inline constexpr uint8_t kStsSmbAlert = 0x20;
inline constexpr uint8_t kStsInUse = 0x40;     // SMB_STS_IN_USE
inline constexpr uint8_t kStsByteDone = 0x80;  // SMB_STS_BYTE_DONE
inline constexpr uint8_t kStsWriteOneToClear = 0xFE;

// HST_CNT.
inline constexpr uint8_t kCntIntrEn = 0x01;
inline constexpr uint8_t kCntKill = 0x02;
inline constexpr uint8_t kCntProtocolMask = 0x1C;
inline constexpr uint8_t kCntLastByte = 0x20;  // SMB_CTL_LAST_BYTE
inline constexpr uint8_t kCntStart = 0x40;     // SMB_CTL_START
inline constexpr uint8_t kCntPecEn = 0x80;

// Protocol codes in HST_CNT bits 2-4.
inline constexpr uint8_t kProtoQuick = 0x00;         // SMB_PROTO_QUICK
inline constexpr uint8_t kProtoByte = 0x04;          // SMB_PROTO_BYTE
inline constexpr uint8_t kProtoByteData = 0x08;      // SMB_PROTO_BYTE_DATA
inline constexpr uint8_t kProtoWordData = 0x0C;      // SMB_PROTO_WORD_DATA
inline constexpr uint8_t kProtoProcessCall = 0x10;   // SMB_PROTO_PROCESS_CALL
inline constexpr uint8_t kProtoBlock = 0x14;         // SMB_PROTO_BLOCK
inline constexpr uint8_t kProtoI2cRead = 0x18;       // SMB_PROTO_I2C_READ
inline constexpr uint8_t kProtoBlockProcess = 0x1C;  // SMB_PROTO_BLOCK_PROCESS

// AUX_STS and AUX_CTL.
inline constexpr uint8_t kAuxStsCrcError = 0x01;  // SMB_AUX_CRC_ERROR
inline constexpr uint8_t kAuxCtlAac = 0x01;       // SMB_AUX_PEC
inline constexpr uint8_t kAuxCtlE32b = 0x02;      // SMB_AUX_BLOCK_BUFFER

inline constexpr unsigned kBlockBufferSize = 32;

// PCI configuration registers of the SMBus function.
inline constexpr uint16_t kCfgCommand = 0x04;         // SMB_CFG_COMMAND
inline constexpr uint16_t kCfgIoBar = 0x20;           // SMB_CFG_IO_BASE
inline constexpr uint16_t kCfgHostConfig = 0x40;      // SMB_CFG_HOST_CONFIG
inline constexpr uint8_t kCfgCommandIoEnable = 0x01;  // SMB_CFG_IO_ENABLE
inline constexpr uint8_t kHcfgHostEn = 0x01;          // SMB_HCFG_HOST_ENABLE
inline constexpr uint8_t kHcfgSmiEn = 0x02;
inline constexpr uint8_t kHcfgI2cEn = 0x04;
inline constexpr uint8_t kHcfgSoftReset = 0x08;
// The I/O BAR decodes a 32-byte window: address bits 5-15.
inline constexpr uint32_t kIoBarMask = 0xFFE0;

struct RegisterNames {
  uint8_t offset;
  const char *datasheet;
  const char *driver;  // null where the driver has no name for it (it never touches it)
  // False for the datasheet's registers this model does not cover (the target side, the
  // pin controls, host notify): they read 0, ignore writes, and each access is noted as
  // unimplemented. Holes in the window are not listed at all.
  bool modelled;
};

inline constexpr RegisterNames kRegisters[] = {
    {kHstSts, "HST_STS", "SMB_STATUS", true},
    {kHstCnt, "HST_CNT", "SMB_CONTROL", true},
    {kHstCmd, "HST_CMD", "SMB_COMMAND", true},
    {kXmitSlva, "XMIT_SLVA", "SMB_ADDRESS", true},
    {kHstD0, "HST_D0", "SMB_DATA0", true},
    {kHstD1, "HST_D1", "SMB_DATA1", true},
    {kHostBlockDb, "HOST_BLOCK_DB", "SMB_BLOCK_DATA", true},
    {kPec, "PEC", nullptr, false},
    {kRcvSlva, "RCV_SLVA", nullptr, false},
    {kSlvData0, "SLV_DATA0", nullptr, false},
    {kSlvData1, "SLV_DATA1", nullptr, false},
    {kAuxSts, "AUX_STS", "SMB_AUX_STATUS", true},
    {kAuxCtl, "AUX_CTL", "SMB_AUX_CONTROL", true},
    {kSmlinkPinCtl, "SMLINK_PIN_CTL", nullptr, false},
    {kSmbusPinCtl, "SMBUS_PIN_CTL", nullptr, false},
    {kSlvSts, "SLV_STS", nullptr, false},
    {kSlvCmd, "SLV_CMD", nullptr, false},
    {kNotifyDaddr, "NOTIFY_DADDR", nullptr, false},
    {kNotifyDlow, "NOTIFY_DLOW", nullptr, false},
    {kNotifyDhigh, "NOTIFY_DHIGH", nullptr, false},
};

// The configuration registers the driver writes, by offset in the function's space.
inline constexpr struct {
  uint16_t offset;
  const char *datasheet;
  const char *driver;
} kConfigRegisters[] = {
    {kCfgCommand, "PCICMD", "SMB_CFG_COMMAND"},
    {kCfgIoBar, "SMB_BASE", "SMB_CFG_IO_BASE"},
    {kCfgHostConfig, "HOSTC", "SMB_CFG_HOST_CONFIG"},
};

// The datasheet's name of the register at `offset` within the window ("reserved" for a
// hole), as the model's traces give it.
constexpr const char *RegisterName(uint8_t offset) {
  for (const RegisterNames &entry : kRegisters) {
    if (entry.offset == offset) {
      return entry.datasheet;
    }
  }
  return "reserved";
}

// Whether `offset` is a register of the datasheet that this model does not cover.
constexpr bool IsUnmodelledRegister(uint8_t offset) {
  for (const RegisterNames &entry : kRegisters) {
    if (entry.offset == offset) {
      return !entry.modelled;
    }
  }
  return false;
}

// The driver's name of the register at `offset`, or null where it has none.
constexpr const char *DriverRegisterName(uint8_t offset) {
  for (const RegisterNames &entry : kRegisters) {
    if (entry.offset == offset) {
      return entry.driver;
    }
  }
  return nullptr;
}

// The driver's name of a configuration register of the SMBus function, or null.
constexpr const char *DriverConfigRegisterName(uint16_t offset) {
  for (const auto &entry : kConfigRegisters) {
    if (entry.offset == offset) {
      return entry.driver;
    }
  }
  return nullptr;
}

}  // namespace kbolt::hw::smbus
