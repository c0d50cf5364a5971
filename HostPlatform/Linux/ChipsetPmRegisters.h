// The ICH-style LPC bridge's PM registers (device 31 function 0), as this backend reads the
// real ones and answers the driver's reads of them: PMBASE (bits 15:7, bit 0 reads 1 for an
// I/O base), ACPI_CNTL's decode enable, and the timer's offset in the PM block.
#pragma once

#include <cstdint>

namespace kbolt::linuxhw {

inline constexpr uint16_t kLpcPmBase = 0x40;
inline constexpr uint16_t kLpcAcpiControl = 0x44;
inline constexpr uint8_t kAcpiDecodeEnable = 0x80;
inline constexpr uint16_t kPmBaseMask = 0xFF80;
inline constexpr uint16_t kPmTimerOffset = 8;

}  // namespace kbolt::linuxhw
