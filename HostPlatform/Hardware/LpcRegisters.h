// The ICH-style LPC bridge's power-management registers (device 31 function 0) and the PM
// function's copy of the base (function 2), in the datasheet's names, as the hardware side
// models and reads them: PMBASE (bits 15:7 writable, bit 0 reads 1 for an I/O base),
// ACPI_CNTL's decode enable, and the timer's offset in the PM block. The driver keeps its
// own names (Include/ChipsetPmRegisters.h); the model never includes them, so it judges the
// driver independently.
#pragma once

#include <cstdint>

namespace kbolt::hw::lpc {

inline constexpr uint8_t kDevice = 31;
inline constexpr uint8_t kLpcFunction = 0;
inline constexpr uint8_t kPmFunction = 2;

inline constexpr uint16_t kPmBase = 0x40;    // PMBASE (function 0; read-only copy on 2)
inline constexpr uint16_t kAcpiCntl = 0x44;  // ACPI_CNTL
inline constexpr uint8_t kAcpiEn = 0x80;     // ACPI_CNTL: PM block decode enable
inline constexpr uint8_t kAcpiCntlWritable = 0x87;
inline constexpr uint16_t kPmBaseMask = 0xFF80;
// The PM function's read-only copy, as the timer decodes from it: bits 15:2.
inline constexpr uint16_t kPmCopyMask = 0xFFFC;
inline constexpr uint16_t kPmBaseIoSpace = 0x0001;  // PMBASE bit 0: reads 1
inline constexpr uint16_t kPmTmrOffset = 8;         // PM1_TMR in the PM block

// Names for traces, by function and register; nullptr where the register has none here.
constexpr const char *RegisterName(uint8_t function, uint16_t reg) {
  if (function == kLpcFunction) {
    return reg == kPmBase ? "PM_BASE" : reg == kAcpiCntl ? "ACPI_CNTL" : nullptr;
  }
  if (function == kPmFunction) {
    return reg == kPmBase ? "PM_BASE" : nullptr;
  }
  return nullptr;
}

}  // namespace kbolt::hw::lpc
