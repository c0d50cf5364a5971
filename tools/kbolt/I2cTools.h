// i2c-tools-style views of a board, every transfer made through the driver's Execute:
// an i2cdetect grid, i2cdump tables, single reads, writes and process calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {

enum class Probe : uint8_t { kSkipped, kAbsent, kPresent, kError };

std::string FormatDetectGrid(const std::array<Probe, 128> &probes);
// Byte table with the ASCII column for the rows that hold FIRST-LAST; cells outside the
// range are blank, a failed read shows as XX. `bytes` holds 256 (one page) or 512.
std::string FormatByteDump(std::span<const std::optional<uint8_t>> bytes, unsigned first = 0,
                           unsigned last = 255);
std::string FormatWordDump(const std::array<std::optional<uint16_t>, 256> &words,
                           unsigned first = 0, unsigned last = 255);

// --help, -V, detect -l and detect -F: printed on `out` without a boot. False for a
// command that needs the machine.
bool AnswerWithoutBoot(const ToolCommand &command, std::ostream &out);

// Runs a parsed tool command on a booted runner; returns the process exit code. Results
// go to `out`, failures to `err`.
int RunToolCommand(Runner &runner, const ToolCommand &command, std::ostream &out,
                   std::ostream &err);

}  // namespace kbolt::cli
