// The board kbolt uses when no --board is given: what a desktop or small server shows on
// its SMBus. Two DDR4 modules with their SPD EEPROMs at 0x50 and 0x51, the module's
// thermal sensor at 0x18 (PEC-capable, TSE2004-style registers) and a block device at 0x10.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kbolt::cli {

// JEDEC SPD CRC: CRC-16, polynomial 0x1021, initial value 0, no reflection.
uint16_t SpdCrc16(std::span<const uint8_t> bytes);

// The 512-byte DDR4 SPD of one module (an 8 GB single-rank x8 UDIMM, DDR4-2666, thermal
// sensor on board): the base block with the CRCs of bytes 0-125 at 126-127 and of 128-253
// at 254-255, and in the upper page the manufacturing information (bytes 320-383), whose
// serial number is `serial`. It lives in an EE1004 device, 256 bytes per page.
std::array<uint8_t, 512> DefaultSpdImage(uint32_t serial = 1);

// The board as scenario set-up lines, parsable like any scenario file.
std::string DefaultBoardText();

// Registers of the thermal sensor, JC-42.4 words: high byte first on the wire, so an SMBus
// word read gets them byte-swapped.
inline constexpr uint8_t kSensorAddress = 0x18;
inline constexpr uint8_t kBlockAddress = 0x10;
inline constexpr uint8_t kSpdAddress0 = 0x50;
inline constexpr uint8_t kSpdAddress1 = 0x51;
inline constexpr uint8_t kSensorTemperature = 0x05;

}  // namespace kbolt::cli
