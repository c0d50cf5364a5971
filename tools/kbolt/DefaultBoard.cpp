#include "tools/kbolt/DefaultBoard.h"

#include <cstdio>

namespace kbolt::cli {
namespace {

// TSE2004-style sensor: capability, configuration, high, low and critical limits, ambient
// temperature, manufacturer and device id. Temperatures count 1/16 degree C in bits 0-12:
// 40.25 C is 0x0284, the limits are 85, 0 and 95 C. JC-42.4 parts send the high byte
// first, so an SMBus word read (low byte first) sees 0x8402.
constexpr std::array<uint16_t, 8> kSensorRegisters = {
    0x006F,  // 0 capability: alarm, critical trip, range, precision, timeout
    0x0000,  // 1 configuration: continuous conversion, events off
    0x0550,  // 2 high limit, 85.0 C
    0x0000,  // 3 low limit, 0.0 C
    0x05F0,  // 4 critical limit, 95.0 C
    0x0284,  // 5 ambient temperature, 40.25 C, no limit flags
    0x0054,  // 6 manufacturer id
    0x2201,  // 7 device id and revision
};

void Append(std::string &text, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "%s0x%02X", i == 0 ? "" : ",", bytes[i]);
    text += item;
  }
}

}  // namespace

uint16_t SpdCrc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (const uint8_t byte : bytes) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

std::array<uint8_t, 512> DefaultSpdImage(uint32_t serial) {
  std::array<uint8_t, 512> spd{};
  const std::pair<unsigned, uint8_t> fields[] = {
      {0, 0x23},   // 384 bytes used, 512 total, CRC over 0-125
      {1, 0x11},   // SPD revision 1.1
      {2, 0x0C},   // DDR4 SDRAM
      {3, 0x02},   // UDIMM
      {4, 0x45},   // 8 Gb per die, 4 bank groups of 4 banks
      {5, 0x21},   // 16 row and 10 column address bits
      {6, 0x00},   // monolithic, single load
      {8, 0x00},   // no thermal and refresh options
      {9, 0x60},   // post package repair supported
      {11, 0x03},  // 1.2 V operable and endurant
      {12, 0x01},  // 1 rank, x8 devices
      {13, 0x03},  // 64-bit primary bus, no ECC
      {14, 0x80},  // thermal sensor on the module
      {17, 0x00},  // medium timebase 125 ps, fine timebase 1 ps
      {18, 0x06},  // tCKAVGmin 0.750 ns: DDR4-2666
      {19, 0x12},  // tCKAVGmax 2.250 ns
      {20, 0xF8},  {21, 0x3F}, {22, 0x00}, {23, 0x00},  // CAS latencies 10-19
      {24, 0x6E},                                       // tAAmin 13.75 ns
      {25, 0x6E},                                       // tRCDmin 13.75 ns
      {26, 0x6E},                                       // tRPmin 13.75 ns
      {27, 0x11},                                       // upper nibbles of tRASmin and tRCmin
      {28, 0x00},                                       // tRASmin 32 ns (low byte)
      {29, 0x6E},                                       // tRCmin 45.75 ns (low byte)
      {30, 0x30},  {31, 0x11},                          // tRFC1min 350 ns
      {32, 0x20},  {33, 0x08},                          // tRFC2min 260 ns
      {34, 0x00},  {35, 0x05},                          // tRFC4min 160 ns
      {36, 0x00},  {37, 0xA8},                          // tFAWmin 21 ns
      {38, 0x1B},                                       // tRRD_Smin 3.375 ns
      {39, 0x28},                                       // tRRD_Lmin 5 ns
      {40, 0x28},                                       // tCCD_Lmin 5 ns
      {41, 0x00},  {42, 0x78},                          // tWRmin 15 ns
      {43, 0x00},  {44, 0x14},                          // tWTR_Smin 2.5 ns
      {45, 0x3C},                                       // tWTR_Lmin 7.5 ns
      {117, 0x00},                                      // fine offsets, all 0
      {128, 0x11},                                      // module nominal height 31-32 mm
      {129, 0x01},                                      // module thickness 1-2 mm
      {130, 0x01},                                      // reference raw card A
      {131, 0x00},                                      // address mapping standard
  };
  for (const auto &[offset, value] : fields) {
    spd[offset] = value;
  }
  // Manufacturing information. No JEDEC manufacturer code is claimed: the module and DRAM
  // manufacturer fields stay 0 ("not given"); the date is BCD year and week.
  spd[322] = 0x01;  // manufacturing location
  spd[323] = 0x26;  // 2026
  spd[324] = 0x51;  // week 51
  for (unsigned i = 0; i < 4; ++i) {
    spd[325 + i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
  }
  const char part[] = "KBOLT-8G-2666       ";  // 20 characters, blank-padded
  for (unsigned i = 0; i < 20; ++i) {
    spd[329 + i] = static_cast<uint8_t>(part[i]);
  }
  const uint16_t base_crc = SpdCrc16(std::span(spd).first(126));
  spd[126] = static_cast<uint8_t>(base_crc);
  spd[127] = static_cast<uint8_t>(base_crc >> 8);
  const uint16_t module_crc = SpdCrc16(std::span(spd).subspan(128, 126));
  spd[254] = static_cast<uint8_t>(module_crc);
  spd[255] = static_cast<uint8_t>(module_crc >> 8);
  return spd;
}

std::string DefaultBoardText() {
  // One chipset instance, as on a single-socket board; the SMBus devices follow.
  std::string text =
      "# kbolt default board\n"
      "topology rev=1 present=1,0,0,0 segment=0,0,0,0 bus=0,0,0,0\n";
  // Two DDR4 modules' SPDs, 512 bytes each in EE1004 parts (which also answer the page
  // select at 0x36 and 0x37); bytes past the manufacturing data are zero.
  uint32_t serial = 0x4B420001;
  for (const uint8_t address : {kSpdAddress0, kSpdAddress1}) {
    const std::array<uint8_t, 512> spd = DefaultSpdImage(serial++);
    size_t used = spd.size();
    while (used > 0 && spd[used - 1] == 0) {
      --used;
    }
    char head[64];
    std::snprintf(head, sizeof head, "device ee1004 0x%02X fill=0 data=hex:", address);
    text += head;
    for (size_t i = 0; i < used; ++i) {
      char item[4];
      std::snprintf(item, sizeof item, "%02x", spd[i]);
      text += item;
    }
    text += "\n";
  }
  char head[64];
  std::snprintf(head, sizeof head, "device sensor 0x%02X pec msb-first data=", kSensorAddress);
  text += head;
  for (size_t i = 0; i < kSensorRegisters.size(); ++i) {
    char item[12];
    std::snprintf(item, sizeof item, "%s0x%04X", i == 0 ? "" : ",", kSensorRegisters[i]);
    text += item;
  }
  text += "\n";
  // The block device holds an ASCII board id at command 0x01 and a small record at 0x10.
  std::snprintf(head, sizeof head, "device block 0x%02X pec entry=0x01:", kBlockAddress);
  text += head;
  const char id[] = "KBOLT-BOARD-1";
  Append(text, std::span(reinterpret_cast<const uint8_t *>(id), sizeof id - 1));
  text += " entry=0x10:0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08\n";
  return text;
}

}  // namespace kbolt::cli
