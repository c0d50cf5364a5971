// i2c-tools-style views of a board, every transfer made through the driver's Execute:
// an i2cdetect grid from quick commands, i2cdump tables, single reads and writes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "tools/kbolt/Runner.h"

namespace kbolt::cli {

enum class Probe : uint8_t { kSkipped, kAbsent, kPresent, kError };

// i2cdetect scans 0x03-0x77; the reserved addresses around it are left blank.
inline constexpr uint8_t kFirstProbed = 0x03;
inline constexpr uint8_t kLastProbed = 0x77;

std::string FormatDetectGrid(const std::array<Probe, 128> &probes);
// Byte table with the ASCII column; a missing value (failed read) shows as XX.
std::string FormatByteDump(const std::array<std::optional<uint8_t>, 256> &bytes);
std::string FormatWordDump(const std::array<std::optional<uint16_t>, 256> &words);

// How a get, set or dump reaches the device: byte data, word data, or (dump only) the
// multi-byte read; `pec` asks the driver for packet error checking.
struct AccessMode {
  char kind = 'b';  // 'b', 'w' or 'i'
  bool pec = false;
};
// "b", "w", "i", with a "p" suffix for PEC ("bp", "wp"); null when not one of them.
std::optional<AccessMode> ParseAccessMode(const std::string &text, bool allow_block);

// Each returns the process exit code.
int Detect(Runner &runner, std::ostream &out);
int Dump(Runner &runner, uint8_t address, AccessMode mode, std::ostream &out);
int Get(Runner &runner, uint8_t address, uint8_t command, AccessMode mode, std::ostream &out,
        std::ostream &err);
int Set(Runner &runner, uint8_t address, uint8_t command, uint16_t value, AccessMode mode,
        std::ostream &out, std::ostream &err);

}  // namespace kbolt::cli
