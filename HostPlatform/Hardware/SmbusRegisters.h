// Register file of the ICH-style SMBus host controller, in datasheet order: the 32-byte
// I/O window and the controller's PCI configuration registers.
#pragma once

#include <cstdint>

namespace kbolt::hw::smbus {

// I/O window, offsets from the base in the function's I/O BAR.
inline constexpr uint8_t kHstSts = 0x00;
inline constexpr uint8_t kHstCnt = 0x02;
inline constexpr uint8_t kHstCmd = 0x03;
inline constexpr uint8_t kXmitSlva = 0x04;
inline constexpr uint8_t kHstD0 = 0x05;
inline constexpr uint8_t kHstD1 = 0x06;
inline constexpr uint8_t kHostBlockDb = 0x07;
inline constexpr uint8_t kPec = 0x08;
inline constexpr uint8_t kRcvSlva = 0x09;
inline constexpr uint8_t kSlvData0 = 0x0A;
inline constexpr uint8_t kSlvData1 = 0x0B;
inline constexpr uint8_t kAuxSts = 0x0C;
inline constexpr uint8_t kAuxCtl = 0x0D;
inline constexpr uint8_t kSmlinkPinCtl = 0x0E;
inline constexpr uint8_t kSmbusPinCtl = 0x0F;
inline constexpr uint8_t kSlvSts = 0x10;
inline constexpr uint8_t kSlvCmd = 0x11;
inline constexpr uint8_t kNotifyDaddr = 0x14;
inline constexpr uint8_t kNotifyDlow = 0x16;
inline constexpr uint8_t kNotifyDhigh = 0x17;
inline constexpr unsigned kWindowSize = 32;

// HST_STS.
inline constexpr uint8_t kStsHostBusy = 0x01;
inline constexpr uint8_t kStsIntr = 0x02;
inline constexpr uint8_t kStsDevErr = 0x04;
inline constexpr uint8_t kStsBusErr = 0x08;
inline constexpr uint8_t kStsFailed = 0x10;
inline constexpr uint8_t kStsSmbAlert = 0x20;
inline constexpr uint8_t kStsInUse = 0x40;
inline constexpr uint8_t kStsByteDone = 0x80;
inline constexpr uint8_t kStsWriteOneToClear = 0xFE;

// HST_CNT.
inline constexpr uint8_t kCntIntrEn = 0x01;
inline constexpr uint8_t kCntKill = 0x02;
inline constexpr uint8_t kCntProtocolMask = 0x1C;
inline constexpr uint8_t kCntLastByte = 0x20;
inline constexpr uint8_t kCntStart = 0x40;
inline constexpr uint8_t kCntPecEn = 0x80;

// Protocol codes in HST_CNT bits 2-4.
inline constexpr uint8_t kProtoQuick = 0x00;
inline constexpr uint8_t kProtoByte = 0x04;
inline constexpr uint8_t kProtoByteData = 0x08;
inline constexpr uint8_t kProtoWordData = 0x0C;
inline constexpr uint8_t kProtoProcessCall = 0x10;
inline constexpr uint8_t kProtoBlock = 0x14;
inline constexpr uint8_t kProtoI2cRead = 0x18;
inline constexpr uint8_t kProtoBlockProcess = 0x1C;

// AUX_STS and AUX_CTL.
inline constexpr uint8_t kAuxStsCrcError = 0x01;
inline constexpr uint8_t kAuxCtlAac = 0x01;
inline constexpr uint8_t kAuxCtlE32b = 0x02;

inline constexpr unsigned kBlockBufferSize = 32;

// PCI configuration registers of the SMBus function.
inline constexpr uint16_t kCfgCommand = 0x04;
inline constexpr uint16_t kCfgIoBar = 0x20;
inline constexpr uint16_t kCfgHostConfig = 0x40;
inline constexpr uint8_t kCfgCommandIoEnable = 0x01;
inline constexpr uint8_t kHcfgHostEn = 0x01;
inline constexpr uint8_t kHcfgSmiEn = 0x02;
inline constexpr uint8_t kHcfgI2cEn = 0x04;
inline constexpr uint8_t kHcfgSoftReset = 0x08;
// The I/O BAR decodes a 32-byte window: address bits 5-15.
inline constexpr uint32_t kIoBarMask = 0xFFE0;

// Name of the register at `offset` within the window, for traces.
constexpr const char *RegisterName(uint8_t offset) {
  switch (offset) {
    case kHstSts:
      return "HST_STS";
    case kHstCnt:
      return "HST_CNT";
    case kHstCmd:
      return "HST_CMD";
    case kXmitSlva:
      return "XMIT_SLVA";
    case kHstD0:
      return "HST_D0";
    case kHstD1:
      return "HST_D1";
    case kHostBlockDb:
      return "HOST_BLOCK_DB";
    case kPec:
      return "PEC";
    case kRcvSlva:
      return "RCV_SLVA";
    case kSlvData0:
      return "SLV_DATA0";
    case kSlvData1:
      return "SLV_DATA1";
    case kAuxSts:
      return "AUX_STS";
    case kAuxCtl:
      return "AUX_CTL";
    case kSmlinkPinCtl:
      return "SMLINK_PIN_CTL";
    case kSmbusPinCtl:
      return "SMBUS_PIN_CTL";
    case kSlvSts:
      return "SLV_STS";
    case kSlvCmd:
      return "SLV_CMD";
    case kNotifyDaddr:
      return "NOTIFY_DADDR";
    case kNotifyDlow:
      return "NOTIFY_DLOW";
    case kNotifyDhigh:
      return "NOTIFY_DHIGH";
    default:
      return "reserved";
  }
}

}  // namespace kbolt::hw::smbus
