// The chipset's power-management registers as the driver sees them, beside the SMBus
// controller's in SmbusHostRegisters.h: on device 31, the LPC bridge (function 0) holds the
// decode enable and the base that is programmed, the PM function (function 2) the base the
// timer is read at. The timer's 32-bit port lies PM_TIMER_OFFSET above the base.
#pragma once

#include "Base.h"

inline constexpr UINT8 PM_PCI_DEVICE = 31;
inline constexpr UINT8 PM_LPC_FUNCTION = 0;
inline constexpr UINT8 PM_TIMER_FUNCTION = 2;

inline constexpr UINT16 PM_CFG_BASE = 0x40;
inline constexpr UINT16 PM_CFG_ACPI_CONTROL = 0x44;

inline constexpr UINT8 PM_DECODE_ENABLE = 0x80;
inline constexpr UINT16 PM_BASE_MASK = 0xFFFC;
// The LPC bridge's programmed base keeps only bits 15:7 (a 128-byte block).
inline constexpr UINT16 PM_LPC_BASE_MASK = 0xFF80;
inline constexpr UINT8 PM_TIMER_OFFSET = 8;
