#include "tools/kbolt/I2cTools.h"

#include <cstdio>

#include "Protocol/SmbusHc.h"
#include "tools/kbolt/Names.h"

namespace kbolt::cli {
namespace {

constexpr uint64_t kSuccess = 0;
constexpr uint64_t kDeviceError = 0x8000000000000007ULL;

ExecuteAction Transfer(uint32_t operation, uint8_t address, uint8_t command, bool pec,
                       uint64_t length) {
  ExecuteAction action;
  action.operation = operation;
  action.address = address;
  action.command = command;
  action.pec = pec ? 1 : 0;
  action.length = length;
  action.size = 32 > length ? 32 : static_cast<uint32_t>(length);
  return action;
}

char Printable(uint8_t byte) {
  if (byte == 0x00 || byte == 0xFF) {
    return '.';
  }
  return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
}

}  // namespace

std::string FormatDetectGrid(const std::array<Probe, 128> &probes) {
  std::string text = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
  for (unsigned row = 0; row < 128; row += 16) {
    char head[8];
    std::snprintf(head, sizeof head, "%02x:", row);
    text += head;
    for (unsigned column = 0; column < 16; ++column) {
      const unsigned address = row + column;
      switch (probes[address]) {
        case Probe::kSkipped:
          text += "   ";
          break;
        case Probe::kAbsent:
          text += " --";
          break;
        case Probe::kError:
          text += " XX";
          break;
        case Probe::kPresent: {
          char cell[8];
          std::snprintf(cell, sizeof cell, " %02x", address);
          text += cell;
          break;
        }
      }
    }
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    text += '\n';
  }
  return text;
}

std::string FormatByteDump(const std::array<std::optional<uint8_t>, 256> &bytes) {
  std::string text = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  for (unsigned row = 0; row < 256; row += 16) {
    char cell[8];
    std::snprintf(cell, sizeof cell, "%02x: ", row);
    text += cell;
    std::string ascii;
    for (unsigned column = 0; column < 16; ++column) {
      const std::optional<uint8_t> &byte = bytes[row + column];
      if (byte) {
        std::snprintf(cell, sizeof cell, "%02x ", *byte);
        text += cell;
        ascii += Printable(*byte);
      } else {
        text += "XX ";
        ascii += 'X';
      }
    }
    text += "   " + ascii + "\n";
  }
  return text;
}

std::string FormatWordDump(const std::array<std::optional<uint16_t>, 256> &words) {
  std::string text = "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n";
  for (unsigned row = 0; row < 256; row += 8) {
    char cell[8];
    std::snprintf(cell, sizeof cell, "%02x: ", row);
    text += cell;
    for (unsigned column = 0; column < 8; ++column) {
      const std::optional<uint16_t> &word = words[row + column];
      if (word) {
        std::snprintf(cell, sizeof cell, "%04x ", *word);
        text += cell;
      } else {
        text += "XXXX ";
      }
    }
    text.pop_back();
    text += '\n';
  }
  return text;
}

std::optional<AccessMode> ParseAccessMode(const std::string &text, bool allow_block) {
  if (text.empty() || text.size() > 2) {
    return std::nullopt;
  }
  AccessMode mode{text[0], text.size() == 2};
  if (mode.pec && text[1] != 'p') {
    return std::nullopt;
  }
  if (mode.kind == 'b' || mode.kind == 'w' || (allow_block && mode.kind == 'i' && !mode.pec)) {
    return mode;
  }
  return std::nullopt;
}

int Detect(Runner &runner, std::ostream &out) {
  std::array<Probe, 128> probes{};
  for (unsigned address = kFirstProbed; address <= kLastProbed; ++address) {
    ExecuteAction quick;
    quick.operation = EfiSmbusQuickWrite;
    quick.address = address;
    quick.buffer = false;
    quick.length.reset();
    const ExecuteEvent result = runner.Execute(quick);
    probes[address] = result.status == kSuccess       ? Probe::kPresent
                      : result.status == kDeviceError ? Probe::kAbsent
                                                      : Probe::kError;
  }
  out << FormatDetectGrid(probes);
  return 0;
}

int Dump(Runner &runner, uint8_t address, AccessMode mode, std::ostream &out) {
  if (mode.kind == 'w') {
    std::array<std::optional<uint16_t>, 256> words{};
    for (unsigned command = 0; command < 256; ++command) {
      const ExecuteEvent r = runner.Execute(
          Transfer(EfiSmbusReadWord, address, static_cast<uint8_t>(command), mode.pec, 2));
      if (r.status == kSuccess && r.buffer) {
        words[command] = static_cast<uint16_t>((*r.buffer)[0] | ((*r.buffer)[1] << 8));
      }
    }
    out << FormatWordDump(words);
    return 0;
  }
  std::array<std::optional<uint8_t>, 256> bytes{};
  if (mode.kind == 'i') {
    for (unsigned command = 0; command < 256; command += 32) {
      const ExecuteEvent r = runner.Execute(
          Transfer(EfiSmbusReadByte, address, static_cast<uint8_t>(command), false, 32));
      if (r.status == kSuccess && r.buffer) {
        for (unsigned i = 0; i < 32; ++i) {
          bytes[command + i] = (*r.buffer)[i];
        }
      }
    }
  } else {
    out << "No size specified (using byte-data access)\n";
    for (unsigned command = 0; command < 256; ++command) {
      const ExecuteEvent r = runner.Execute(
          Transfer(EfiSmbusReadByte, address, static_cast<uint8_t>(command), mode.pec, 1));
      if (r.status == kSuccess && r.buffer) {
        bytes[command] = (*r.buffer)[0];
      }
    }
  }
  out << FormatByteDump(bytes);
  return 0;
}

int Get(Runner &runner, uint8_t address, uint8_t command, AccessMode mode, std::ostream &out,
        std::ostream &err) {
  const bool word = mode.kind == 'w';
  const ExecuteEvent r = runner.Execute(Transfer(word ? EfiSmbusReadWord : EfiSmbusReadByte,
                                                 address, command, mode.pec, word ? 2 : 1));
  if (r.status != kSuccess || !r.buffer) {
    err << "Error: Read failed: " << StatusName(r.status) << "\n";
    return 1;
  }
  char text[16];
  if (word) {
    std::snprintf(text, sizeof text, "0x%04x", (*r.buffer)[0] | ((*r.buffer)[1] << 8));
  } else {
    std::snprintf(text, sizeof text, "0x%02x", (*r.buffer)[0]);
  }
  out << text << "\n";
  return 0;
}

int Set(Runner &runner, uint8_t address, uint8_t command, uint16_t value, AccessMode mode,
        std::ostream &out, std::ostream &err) {
  (void)out;
  const bool word = mode.kind == 'w';
  ExecuteAction action = Transfer(word ? EfiSmbusWriteWord : EfiSmbusWriteByte, address, command,
                                  mode.pec, word ? 2 : 1);
  action.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  if (!word) {
    action.data.resize(1);
  }
  const ExecuteEvent r = runner.Execute(action);
  if (r.status != kSuccess) {
    err << "Error: Write failed: " << StatusName(r.status) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kbolt::cli
