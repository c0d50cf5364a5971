/*
 * Carries out the detect, dump, get, set and call commands and prints their results in the style
 * of the i2c-tools. AnswerWithoutBoot handles what needs no driver; when it returns false,
 * RunToolCommand picks a handler, which builds requests with Transfer and runs them one by one
 * through the Runner. A handler may touch the reply's buffer only after Succeeded. In the dumps a
 * failed read leaves an empty optional, which the Format functions print as X cells. The handlers'
 * return values are exit codes.
 */
#include "tools/kbolt/I2cTools.h"

#include <cstdio>
#include <span>

#include "HostPlatform/Linux/LinuxSystem.h"
#include "HostPlatform/Linux/SysfsPci.h"
#include "Protocol/SmbusHc.h"
#include "tools/kbolt/ExitCodes.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/RefusalReason.h"

namespace kbolt::cli {
namespace {

constexpr uint64_t kSuccess = 0;
// EFI_DEVICE_ERROR: the top bit marks an error, 7 is the code. Detect reads it as no answer at the
// address.
constexpr uint64_t kDeviceError = 0x8000000000000007ULL;
// EE1004 page select addresses: a write to the first selects page 0, to the second page 1.
constexpr uint8_t kPageSelect0 = 0x36;

// The length goes in as given, while size is kept at 32 or more: length 2 gets size 32, length 256
// gets 256. Reads leave data empty.
ExecuteAction Transfer(uint32_t operation, uint8_t address, uint8_t command, bool pec,
                       uint64_t length, std::vector<uint8_t> data = {}) {
  ExecuteAction action;
  action.operation = operation;
  action.address = address;
  action.command = command;
  action.pec = pec ? 1 : 0;
  action.length = length;
  action.size = 32 > length ? 32 : static_cast<uint32_t>(length);
  action.data = std::move(data);
  return action;
}

// 0x41 prints as A and 0x80 as a question mark; 00 and ff get a dot.
char Printable(uint8_t byte) {
  if (byte == 0x00 || byte == 0xFF) {
    return '.';
  }
  return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
}

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value & 0xFF);
  return text;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFF);
  return text;
}

// The bytes of a block or multi-byte read as i2cget prints them.
std::string ByteList(const ExecuteEvent &r) {
  std::string text;
  // A missing length or buffer gives an empty string, and a length beyond the buffer is cut to it.
  const size_t count = r.length && r.buffer ? std::min<size_t>(*r.length, r.buffer->size()) : 0;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) {
      text += ' ';  // not " " + ...: GCC 12 at -O3 warns of an overlapping copy (-Wrestrict)
    }
    text += Hex2((*r.buffer)[i]);
  }
  return text;
}

// SMBus sends the low byte first, so 34 12 is 0x1234. Needs a reply of at least two bytes that
// Succeeded has passed.
uint16_t Word(const ExecuteEvent &r) {
  return static_cast<uint16_t>((*r.buffer)[0] | ((*r.buffer)[1] << 8));
}

// The buffer is tested too because callers dereference it straight away.
bool Succeeded(const ExecuteEvent &r) {
  return r.status == kSuccess && r.buffer.has_value();
}

// `hint`: what the caller knows of a failure the arguments do not explain.
int Failed(const char *what, const ExecuteEvent &r, std::ostream &err,
           const std::string &hint = "") {
  err << "Error: " << what << " failed: " << EfiStatusName(r.status);
  const std::string reason = RefusalReason(r);
  if (!reason.empty()) {
    err << ": " << reason;
  } else if (!hint.empty()) {
    err << ": " << hint;
  }
  err << "\n";
  return 1;
}

bool ProbeWithRead(ProbeMethod method, unsigned address) {
  if (method == ProbeMethod::kAuto) {
    // The automatic choice follows i2cdetect: receive byte at 0x30-0x37 and 0x50-0x5f, quick write
    // elsewhere, so 0x48 gets a quick write.
    return (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
  }
  return method == ProbeMethod::kReceiveByte;
}

// Probes first to last, which must stay below 128, the size of the array; addresses outside keep
// the array's initial value. Finding no device isn't a failure, so the result is 0.
int Detect(Runner &runner, const ToolCommand &c, std::ostream &out) {
  std::array<Probe, 128> probes{};
  for (unsigned address = c.first; address <= c.last; ++address) {
    ExecuteAction probe;
    if (ProbeWithRead(c.probe, address)) {
      probe = Transfer(EfiSmbusReceiveByte, static_cast<uint8_t>(address), 0, false, 1);
    } else {
      probe.operation = EfiSmbusQuickWrite;
      probe.address = address;
      // A quick command carries no data, so it goes without a buffer or a length.
      probe.buffer = false;
      probe.length.reset();
    }
    const ExecuteEvent result = runner.Execute(probe);
    // A device error is taken as nobody answering; any other failure doesn't settle whether a
    // device is there and shows as XX.
    probes[address] = result.status == kSuccess       ? Probe::kPresent
                      : result.status == kDeviceError ? Probe::kAbsent
                                                      : Probe::kError;
  }
  out << FormatDetectGrid(probes);
  return 0;
}

// The EE1004 page select: a send byte to 0x36 (page 0) or 0x37 (page 1).
bool SelectPage(Runner &runner, unsigned page, std::ostream &err) {
  // The page is chosen by the address, not by the data, so page must be 0 or 1; the byte sent is a
  // filler.
  const uint8_t select = static_cast<uint8_t>(kPageSelect0 + page);
  const ExecuteEvent r = runner.Execute(Transfer(EfiSmbusSendByte, select, 0, false, 1, {0}));
  if (r.status != kSuccess) {
    err << "Error: page select (send byte to " << Hex2(select)
        << ") failed: " << EfiStatusName(r.status)
        << ": the board has no EE1004 SPD EEPROM to take it\n";
    return false;
  }
  return true;
}

// Byte data reads (b) or 32-byte multi-byte reads (i) of commands first-last into `bytes`
// from `at` on.
void ReadBytes(Runner &runner, const ToolCommand &c, unsigned first, unsigned last,
               std::span<std::optional<uint8_t>> bytes) {
  // From 0 to a last of 0x24 this takes two requests: 32 bytes at 0x00, then 5 at 0x20. A length
  // above 1 is what turns the driver's read byte into a multi-byte read, and PEC is off because
  // that read has none. A failed request leaves its whole chunk empty.
  if (c.mode.kind == 'i') {
    for (unsigned command = first; command <= last; command += 32) {
      const unsigned count = std::min(32u, last - command + 1);
      const ExecuteEvent r = runner.Execute(
          Transfer(EfiSmbusReadByte, c.address, static_cast<uint8_t>(command), false, count));
      if (Succeeded(r)) {
        for (unsigned i = 0; i < count; ++i) {
          bytes[command + i] = (*r.buffer)[i];
        }
      }
    }
    return;
  }
  // command is wider than a byte, so that a last of 255 ends the loop instead of wrapping to 0.
  for (unsigned command = first; command <= last; ++command) {
    const ExecuteEvent r = runner.Execute(
        Transfer(EfiSmbusReadByte, c.address, static_cast<uint8_t>(command), c.mode.pec, 1));
    if (Succeeded(r)) {
      bytes[command] = (*r.buffer)[0];
    }
  }
}

// Both EE1004 pages as one table of 512 bytes, the way decode-dimms -x reads an SPD.
int DumpBothPages(Runner &runner, const ToolCommand &c, std::ostream &out, std::ostream &err) {
  std::array<std::optional<uint8_t>, 512> bytes{};
  for (unsigned page = 0; page < 2; ++page) {
    // Each page is selected just before its reads, as both answer to the same commands 0-255. A
    // failed select ends the dump with no table printed.
    if (!SelectPage(runner, page, err)) {
      return 1;
    }
    // The subspan shifts page 1 by 256, so its command 0x10 lands at index 0x110.
    ReadBytes(runner, c, 0, 255, std::span(bytes).subspan(page * 256, 256));
  }
  out << FormatByteDump(bytes, 0, 511);
  return 0;
}

// Single failed reads show as X cells and still end with 0; a failed page select or block read
// ends with 1.
int Dump(Runner &runner, const ToolCommand &c, std::ostream &out, std::ostream &err) {
  const uint8_t address = c.address;
  const bool pec = c.mode.pec;
  if (!c.mode_given) {
    // As i2cdump says it: on stderr, so the table alone goes to a file.
    err << "No size specified (using byte-data access)\n";
  }
  if (c.all_pages) {
    return DumpBothPages(runner, c, out, err);
  }
  if (c.page && !SelectPage(runner, *c.page, err)) {
    return 1;
  }
  if (c.mode.kind == 'w') {
    std::array<std::optional<uint16_t>, 256> words{};
    for (unsigned command = c.first; command <= c.last; ++command) {
      const ExecuteEvent r = runner.Execute(
          Transfer(EfiSmbusReadWord, address, static_cast<uint8_t>(command), pec, 2));
      if (Succeeded(r)) {
        words[command] = Word(r);
      }
    }
    out << FormatWordDump(words, c.first, c.last);
    return 0;
  }
  std::array<std::optional<uint8_t>, 256> bytes{};
  unsigned first = c.first;
  unsigned last = c.last;
  switch (c.mode.kind) {
    case 'i':
      ReadBytes(runner, c, first, last, bytes);
      break;
    case 's': {
      const ExecuteEvent r = runner.Execute(
          Transfer(EfiSmbusReadBlock, address, static_cast<uint8_t>(first), pec, 32));
      // The table now shows positions in the block, not commands, so it starts at 0 whatever
      // command was read; a block of 5 bytes gives last 4.
      first = 0;
      last = 0;
      // Has to come before the subtraction below, where a count of 0 would wrap last round to a
      // huge number.
      if (Succeeded(r) && r.length && *r.length == 0) {
        out << "The block at command " << Hex2(c.first) << " is empty (count 0)\n";
        return 0;
      }
      if (Succeeded(r) && r.length) {
        last = static_cast<unsigned>(std::min<uint64_t>(*r.length, 32)) - 1;
        for (unsigned i = 0; i <= last; ++i) {
          bytes[i] = (*r.buffer)[i];
        }
      } else {
        err << "Error: block read failed: " << EfiStatusName(r.status) << "\n";
        return 1;
      }
      break;
    }
    // The one send byte sets the device's position, and each receive byte then counts on the
    // device moving on by one. If the send fails, nothing is read and each cell asked for shows
    // XX.
    case 'c': {
      const ExecuteEvent start = runner.Execute(
          Transfer(EfiSmbusSendByte, address, 0, pec, 1, {static_cast<uint8_t>(first)}));
      if (start.status == kSuccess) {
        for (unsigned command = first; command <= last; ++command) {
          const ExecuteEvent r = runner.Execute(Transfer(EfiSmbusReceiveByte, address, 0, pec, 1));
          if (Succeeded(r)) {
            bytes[command] = (*r.buffer)[0];
          }
        }
      }
      break;
    }
    default:
      ReadBytes(runner, c, first, last, bytes);
      break;
  }
  out << FormatByteDump(bytes, first, last);
  return 0;
}

int Get(Runner &runner, const ToolCommand &c, std::ostream &out, std::ostream &err) {
  const bool pec = c.mode.pec;
  ExecuteAction action;
  switch (c.mode.kind) {
    case 'r':
      action = Transfer(EfiSmbusReceiveByte, c.address, 0, pec, 1);
      break;
    case 'c': {
      // Sets the device's position; the receive byte that follows carries no command of its own.
      // If this fails, the read is not tried.
      const ExecuteAction send = Transfer(EfiSmbusSendByte, c.address, 0, pec, 1, {c.command});
      const ExecuteEvent sent = runner.Execute(send);
      if (sent.status != kSuccess) {
        return Failed("Write", sent, err);
      }
      action = Transfer(EfiSmbusReceiveByte, c.address, 0, pec, 1);
      break;
    }
    case 'w':
      action = Transfer(EfiSmbusReadWord, c.address, c.command, pec, 2);
      break;
    case 's':
      // 32 is the largest block of classic SMBus and so the room offered; the length in the reply
      // tells how many bytes came.
      action = Transfer(EfiSmbusReadBlock, c.address, c.command, pec, 32);
      break;
    case 'i':
      action = Transfer(EfiSmbusReadByte, c.address, c.command, false, c.length);
      break;
    default:
      action = Transfer(EfiSmbusReadByte, c.address, c.command, pec, 1);
      break;
  }
  const ExecuteEvent r = runner.Execute(action);
  if (!Succeeded(r)) {
    return Failed("Read", r, err);
  }
  if (c.mode.kind == 'w') {
    out << Hex4(Word(r)) << "\n";
  } else if (c.mode.kind == 's' || (c.mode.kind == 'i' && c.length > 1)) {
    out << ByteList(r) << "\n";
  } else {
    out << Hex2((*r.buffer)[0]) << "\n";
  }
  return 0;
}

// The register a byte or word write goes to, read as the write would read it back.
ExecuteEvent ReadRegister(Runner &runner, const ToolCommand &c) {
  // Set uses this twice, before a masked write and for the read back. Any mode but w reads one
  // byte.
  const bool word = c.mode.kind == 'w';
  return runner.Execute(Transfer(word ? EfiSmbusReadWord : EfiSmbusReadByte, c.address, c.command,
                                 c.mode.pec, word ? 2 : 1));
}

unsigned RegisterValue(const ToolCommand &c, const ExecuteEvent &r) {
  return c.mode.kind == 'w' ? Word(r) : (*r.buffer)[0];
}

std::string ValueText(const ToolCommand &c, unsigned value) {
  return c.mode.kind == 'w' ? Hex4(value) : Hex2(value);
}

// With a mask the order is read, merge, write, and then the optional read back; a failure at any
// step skips the rest.
int Set(Runner &runner, const ToolCommand &c, std::ostream &out, std::ostream &err) {
  const bool pec = c.mode.pec;
  std::vector<uint8_t> bytes;
  for (const uint16_t value : c.values) {
    bytes.push_back(static_cast<uint8_t>(value));
  }
  unsigned value = c.values.empty() ? 0 : c.values[0];
  if (c.mask) {
    // i2cset's -m: read, keep the bits outside MASK, write.
    const ExecuteEvent old = ReadRegister(runner, c);
    if (!Succeeded(old)) {
      return Failed("Read", old, err);
    }
    // Old 0xa5, MASK 0x0f and value 0x3c give 0xa0 | 0x0c = 0xac.
    value = (RegisterValue(c, old) & ~*c.mask) | (value & *c.mask);
  }
  ExecuteAction action;
  switch (c.mode.kind) {
    case 'r':
      // Mode r is a bare send byte: the byte to write is in command, and no values are needed.
      action = Transfer(EfiSmbusSendByte, c.address, 0, pec, 1, {c.command});
      break;
    case 'w':
      action = Transfer(EfiSmbusWriteWord, c.address, c.command, pec, 2,
                        {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
      break;
    case 's':
      action = Transfer(EfiSmbusWriteBlock, c.address, c.command, pec, bytes.size(), bytes);
      break;
    default:
      action =
          Transfer(EfiSmbusWriteByte, c.address, c.command, pec, 1, {static_cast<uint8_t>(value)});
      break;
  }
  const ExecuteEvent r = runner.Execute(action);
  // A write has no data to hand back, so the status alone decides here.
  if (r.status != kSuccess) {
    return Failed("Write", r, err);
  }
  if (c.read_back) {
    const ExecuteEvent back = ReadRegister(runner, c);
    if (!Succeeded(back)) {
      return Failed("Read back", back, err);
    }
    const unsigned read = RegisterValue(c, back);
    // Compares with the merged value, not the one typed. A register with read-only bits can end
    // here with 1 although the write itself went through.
    if (read != value) {
      err << "Error: wrote " << ValueText(c, value) << ", read back " << ValueText(c, read) << "\n";
      return 1;
    }
    out << ValueText(c, value) << " written, read back the same\n";
  }
  return 0;
}

int Call(Runner &runner, const ToolCommand &c, std::ostream &out, std::ostream &err) {
  ExecuteAction action;
  if (c.mode.kind == 'w') {
    action = Transfer(EfiSmbusProcessCall, c.address, c.command, c.mode.pec, 2,
                      {static_cast<uint8_t>(c.values[0]), static_cast<uint8_t>(c.values[0] >> 8)});
  } else {
    std::vector<uint8_t> bytes;
    for (const uint16_t value : c.values) {
      bytes.push_back(static_cast<uint8_t>(value));
    }
    // The length passed in is the count sent; the length in the reply is the count received, and
    // ByteList prints that many.
    action =
        Transfer(EfiSmbusBWBRProcessCall, c.address, c.command, c.mode.pec, bytes.size(), bytes);
  }
  const ExecuteEvent r = runner.Execute(action);
  // After 10 bytes sent, the hint says that 22 are left for the reply. It is given only for mode s
  // and a device error, and Failed drops it when it has a reason of its own.
  if (!Succeeded(r)) {
    // The driver stops a reply that does not fit the block buffer with the sent bytes.
    const std::string hint = c.mode.kind == 's' && r.status == kDeviceError
                                 ? "no acknowledge, or a reply longer than the " +
                                       std::to_string(32 - c.values.size()) + " bytes that " +
                                       std::to_string(c.values.size()) +
                                       " sent leave (sent and reply share 32)"
                                 : std::string();
    return Failed("Process call", r, err, hint);
  }
  out << (c.mode.kind == 'w' ? Hex4(Word(r)) : ByteList(r)) << "\n";
  return 0;
}

// What i2cdetect -F shows, for the driver's Execute: every SMBus protocol, PEC, and the
// multi-byte read; no plain I2C transfers and no multi-byte write.
constexpr const char *kFunctionality =
    "Functionalities implemented by the driver's Execute on bus 0:\n"
    "I2C                              no\n"
    "SMBus Quick Command              yes\n"
    "SMBus Send Byte                  yes\n"
    "SMBus Receive Byte               yes\n"
    "SMBus Write Byte                 yes\n"
    "SMBus Read Byte                  yes\n"
    "SMBus Write Word                 yes\n"
    "SMBus Read Word                  yes\n"
    "SMBus Process Call               yes\n"
    "SMBus Block Write                yes\n"
    "SMBus Block Read                 yes\n"
    "SMBus Block Process Call         yes\n"
    "SMBus PEC                        yes (not on quick commands and the multi-byte read)\n"
    "I2C Block Write                  no\n"
    "I2C Block Read                   yes (the multi-byte read, 2-256 bytes)\n";

}  // namespace

// True means that the answer is printed and the command is finished; false means that it needs the
// driver. The first option set wins, in the order help, version, bus list, functionality.
bool AnswerWithoutBoot(const ToolCommand &command, std::ostream &out) {
  if (command.help) {
    out << ToolHelp(command.tool);
  } else if (command.version) {
    out << kVersion;
  } else if (command.list_buses) {
    // On this machine the buses are its own controllers, numbered in sysfs's order (the
    // numbers I2CBUS selects by); without one there is no bus to list, as i2cdetect -l
    // lists none.
    if (!command.real_hardware) {
      out << "i2c-0\tsmbus     \tKestrelBolt SMM driver, chipset instance 0 (00:1f.4)\tSMBus "
             "adapter\n";
      return true;
    }
    const auto listed = linuxhw::ListControllers(linuxhw::kSysfsPciDevices);
    for (size_t i = 0; i < listed.size(); ++i) {
      char vendor[8];
      std::snprintf(vendor, sizeof vendor, "%04x", listed[i].vendor);
      out << "i2c-" << i << "\tsmbus     \t"
          << (listed[i].supported ? std::string("KestrelBolt SMM driver (")
                                  : std::string("unsupported: vendor ") + vendor +
                                        ", not an Intel ICH-style controller (")
          << listed[i].where.Name() << ")\tSMBus adapter\n";
    }
  } else if (command.functionality) {
    out << kFunctionality;
  } else {
    return false;
  }
  return true;
}

// Each row covers 16 addresses, so 0x48 is in row 40, column 8. Skipped cells keep their width so
// that later ones line up; only blanks at the end of a row are trimmed.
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

std::string FormatByteDump(std::span<const std::optional<uint8_t>> bytes, unsigned first,
                           unsigned last) {
  // Past one page the row labels take three digits (000-1f0), as decode-dimms -x reads them.
  const bool wide = bytes.size() > 256;
  std::string text = std::string(wide ? " " : "") +
                     "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  // Rows start on a multiple of 16: a first of 0x13 starts row 10 with three blank cells. The
  // table's size has to be a multiple of 16, because bytes[at] is formed before the range test.
  for (unsigned row = first & ~0xFu; row <= last && row < bytes.size(); row += 16) {
    char cell[8];
    std::snprintf(cell, sizeof cell, wide ? "%03x: " : "%02x: ", row);
    text += cell;
    std::string ascii;
    for (unsigned column = 0; column < 16; ++column) {
      const unsigned at = row + column;
      const std::optional<uint8_t> &byte = bytes[at];
      if (at < first || at > last) {
        text += "   ";
        ascii += ' ';
      } else if (byte) {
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

std::string FormatWordDump(const std::array<std::optional<uint16_t>, 256> &words, unsigned first,
                           unsigned last) {
  std::string text = "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n";
  // Eight commands to a row, each with its own four-digit word: command 0x0b is in row 08 under
  // 3,b. last must be below 256, the size of words.
  for (unsigned row = first & ~0x7u; row <= last; row += 8) {
    char cell[8];
    std::snprintf(cell, sizeof cell, "%02x: ", row);
    text += cell;
    for (unsigned column = 0; column < 8; ++column) {
      const unsigned at = row + column;
      const std::optional<uint16_t> &word = words[at];
      if (at < first || at > last) {
        text += "     ";
      } else if (word) {
        std::snprintf(cell, sizeof cell, "%04x ", *word);
        text += cell;
      } else {
        text += "XXXX ";
      }
    }
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    text += '\n';
  }
  return text;
}

int RunToolCommand(Runner &runner, const ToolCommand &command, std::ostream &out,
                   std::ostream &err) {
  switch (command.tool) {
    case Tool::kDetect:
      return Detect(runner, command, out);
    case Tool::kDump:
      return Dump(runner, command, out, err);
    case Tool::kGet:
      return Get(runner, command, out, err);
    case Tool::kSet:
      return Set(runner, command, out, err);
    case Tool::kCall:
      return Call(runner, command, out, err);
  }
  // Reached only by a value outside the cases above; 2 is the exit code for bad input.
  return 2;
}

}  // namespace kbolt::cli
