/*
 * Reads a bus through Runner::Execute and turns what answers into scenario device lines.
 * CaptureBoard probes the address range once, and the later steps consult that result instead of
 * probing again. Addresses 0x50-0x57 come first: full byte reads show whether they are plain
 * memories, and whether DDR4 SPDs need their second page. Other answering devices are recorded as
 * registers from byte, word and block reads. The page select is state shared by the EE1004 parts
 * on the bus, so page 1 is selected only when page 0 can be restored. WriteBoardFile then formats
 * the devices and the notes gathered on the way.
 */
#include "tools/kbolt/BoardCapture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "HostPlatform/Hardware/Ee1004Device.h"
#include "Protocol/SmbusHc.h"
#include "tools/kbolt/Names.h"

namespace kbolt::cli {
namespace {

constexpr uint64_t kSuccess = 0;
constexpr unsigned kFirstProbed = 0x03;
constexpr unsigned kLastProbed = 0x77;

// SPD byte 2, the memory type, of DDR4 (and DDR4E) modules: their SPD is an EE1004 part of
// two 256-byte pages. Byte 0 bits 4-6 give the SPD's size, 2 for 512 bytes.
constexpr uint8_t kSpdTypeDdr4 = 0x0C;
constexpr uint8_t kSpdTypeDdr4E = 0x0E;

// Keeps the low byte only, so the result has a fixed width of two digits.
std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

// The buffer is 32 bytes whatever length is asked for, enough for the largest SMBus block. A
// one-byte read still gets the full buffer.
ExecuteEvent Read(Runner &runner, uint32_t operation, unsigned address, unsigned command,
                  uint64_t length) {
  ExecuteAction action;
  action.operation = operation;
  action.address = address;
  action.command = command;
  action.length = length;
  action.size = 32;
  return runner.Execute(action);
}

// Must hold before a caller touches r.buffer or r.length, both of which are optional. A success
// status alone does not promise that they are there.
bool Answered(const ExecuteEvent &r) {
  return r.status == kSuccess && r.buffer.has_value() && r.length.has_value();
}

// The page select: a send byte to 0x36 (page 0) or 0x37 (page 1), whose data byte the
// part ignores. It writes no memory and no protection, only which page reads see.
bool SelectPage(Runner &runner, unsigned page) {
  ExecuteAction action;
  action.operation = EfiSmbusSendByte;
  action.address = hw::kEe1004SelectPage0 + page;
  action.length = 1;
  action.data = {0};
  return runner.Execute(action).status == kSuccess;
}

// detect's probe: a read where a write could change something (the EE1004 addresses and
// the memories), a quick write elsewhere.
bool Probe(Runner &runner, unsigned address) {
  // 0x30-0x37 must not get a quick write, because there the address itself can be the command. The
  // range 0x50-0x5F is wider than the eight memory addresses read later; a device at 0x58-0x5F is
  // probed by a read but captured as registers.
  const bool read = (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F);
  if (read) {
    return Read(runner, EfiSmbusReceiveByte, address, 0, 1).status == kSuccess;
  }
  ExecuteAction action;
  action.operation = EfiSmbusQuickWrite;
  action.address = address;
  action.buffer = false;
  action.length.reset();
  return runner.Execute(action).status == kSuccess;
}

// Byte reads of all 256 commands; nothing when one fails (then it is no plain memory).
std::optional<std::vector<uint8_t>> ReadPage(Runner &runner, unsigned address, std::string &why) {
  // On success the result has exactly 256 bytes, which IsDdr4Spd and the joining of two pages rely
  // on. One failed read discards the page and leaves the reason in why, for the caller's note.
  std::vector<uint8_t> bytes;
  for (unsigned command = 0; command < 256; ++command) {
    const ExecuteEvent r = Read(runner, EfiSmbusReadByte, address, command, 1);
    if (!Answered(r)) {
      why = "a byte read of " + Hex2(command) + " answered " + EfiStatusName(r.status);
      return std::nullopt;
    }
    bytes.push_back((*r.buffer)[0]);
  }
  return bytes;
}

// With byte 0 = 0x23, shifting right by 4 and masking with 7 gives 2, so byte 2 = 0x0C makes this
// a DDR4 SPD. The page must have at least three bytes.
bool IsDdr4Spd(const std::vector<uint8_t> &page0) {
  return (page0[2] == kSpdTypeDdr4 || page0[2] == kSpdTypeDdr4E) && ((page0[0] >> 4) & 7) == 2;
}

// What each command of a device of unknown kind answered: the longest of its word and
// block reads that agrees with the other, and a one-byte read where it differs.
DeviceLine ReadRegisters(Runner &runner, unsigned address, std::vector<std::string> &notes) {
  // Each command is tried from the shortest read to the longest, and a longer answer replaces a
  // shorter one only when it fits. Notes are appended to the caller's list, so the device and the
  // doubts about it end up in the same file.
  DeviceLine device;
  device.kind = DeviceKind::kRegisters;
  device.address = static_cast<uint8_t>(address);
  if (const ExecuteEvent r = Read(runner, EfiSmbusReceiveByte, address, 0, 1); Answered(r)) {
    device.receive = (*r.buffer)[0];
  }
  // Counts the block reads that were answered but did not match the word read; the note reports
  // them, as the device line has no place for them.
  unsigned disagreed = 0;
  for (unsigned command = 0; command < 256; ++command) {
    const ExecuteEvent byte = Read(runner, EfiSmbusReadByte, address, command, 1);
    if (!Answered(byte)) {
      continue;  // not acknowledged, or nothing to read: the model does not answer it
    }
    std::vector<uint8_t> stream = {(*byte.buffer)[0]};
    const ExecuteEvent word = Read(runner, EfiSmbusReadWord, address, command, 2);
    if (Answered(word)) {
      stream = {(*word.buffer)[0], (*word.buffer)[1]};
      const ExecuteEvent block = Read(runner, EfiSmbusReadBlock, address, command, 32);
      // On the wire a block read sends its count and then the data, so a word read of the same
      // command sees the count and the first data byte. A word of 04 AA agrees with a block of 4
      // bytes starting with AA, and the stream becomes 04 AA and the other three. If they
      // disagree, the two word bytes are kept.
      if (Answered(block) && *block.length >= 1 && *block.length == stream[0] &&
          (*block.buffer)[0] == stream[1]) {
        stream.assign(1, static_cast<uint8_t>(*block.length));
        stream.insert(stream.end(), block.buffer->begin(),
                      block.buffer->begin() + static_cast<std::ptrdiff_t>(*block.length));
      } else if (Answered(block)) {
        ++disagreed;
      }
    }
    device.entries.push_back({static_cast<uint8_t>(command), stream});
    // A byte read is expected to return the first byte of the stream. Where the device answered
    // something else, the separate entry preserves that answer.
    if ((*byte.buffer)[0] != stream[0]) {
      device.one_byte.emplace_back(static_cast<uint8_t>(command), (*byte.buffer)[0]);
    }
  }
  notes.push_back(Hex2(address) + ": kind not told; a registers device answering its " +
                  std::to_string(device.entries.size()) + " commands that answered a read" +
                  (disagreed != 0 ? ", " + std::to_string(disagreed) +
                                        " block reads left out (their count did not match the "
                                        "word read)"
                                  : std::string()));
  return device;
}

// The bytes as data= and fill=: the last byte's run is the fill.
std::string ContentsOptions(const std::vector<uint8_t> &bytes) {
  // Bytes 01 02 FF FF become data=hex:0102 fill=0xFF. When all bytes are equal, used falls to 0
  // and only fill= is written. The list must not be empty, because back() is read first.
  size_t used = bytes.size();
  const uint8_t fill = bytes.back();
  while (used > 0 && bytes[used - 1] == fill) {
    --used;
  }
  std::string text;
  if (used > 0) {
    text += " data=hex:";
    for (size_t i = 0; i < used; ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
      text += pair;
    }
  }
  return text + " fill=" + Hex2(fill);
}

std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string text = "hex:";
  for (const uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

std::string DeviceText(const DeviceLine &device) {
  std::string text =
      std::string("device ") + DeviceKindName(device.kind) + " " + Hex2(device.address);
  switch (device.kind) {
    // Only this kind states its size; the fall-through then writes the contents in the same way
    // for both memory kinds.
    case DeviceKind::kEeprom:
      text += " size=" + std::to_string(device.size);
      [[fallthrough]];
    case DeviceKind::kEe1004:
      text += ContentsOptions(device.bytes);
      break;
    case DeviceKind::kRegisters:
      if (device.receive) {
        text += " receive=" + Hex2(*device.receive);
      }
      for (const BlockEntry &entry : device.entries) {
        text += " read=" + Hex2(entry.command) + ":" + HexBytes(entry.bytes);
      }
      // Written after the read= entries and only for commands whose single-byte answer differs
      // from the first byte there.
      for (const auto &[command, byte] : device.one_byte) {
        text += " byte=" + Hex2(command) + ":" + Hex2(byte);
      }
      break;
    default:
      break;
  }
  return text;
}

}  // namespace

// The order of the passes matters: probe, page 0 of the memories, page 1, then the rest. Memories
// are read while the page is still as it was found, and the registers only after page 0 has been
// selected again.
CapturedBoard CaptureBoard(Runner &runner) {
  CapturedBoard board;
  // Indexed directly by 7-bit address. Addresses outside the probed range stay false.
  std::array<bool, 128> present{};
  for (unsigned address = kFirstProbed; address <= kLastProbed; ++address) {
    present[address] = Probe(runner, address);
  }
  // The memories' page 0 first: whether the SPDs are DDR4 decides whether the page select
  // may be used, and 0x36 answering a read says page 0 is the one selected now.
  std::array<std::optional<std::vector<uint8_t>>, 8> page0;
  std::vector<unsigned> ee1004;
  for (unsigned address = 0x50; address <= 0x57; ++address) {
    if (!present[address]) {
      continue;
    }
    std::string why;
    page0[address - 0x50] = ReadPage(runner, address, why);
    if (!page0[address - 0x50]) {
      // The address is finished here as a registers device. Its page0 slot stays empty, so the
      // loop that builds the memory devices passes over it and it is not listed twice.
      board.notes.push_back(Hex2(address) + ": not a plain memory (" + why + ")");
      board.devices.push_back(ReadRegisters(runner, address, board.notes));
    } else if (IsDdr4Spd(*page0[address - 0x50])) {
      ee1004.push_back(address);
    }
  }
  std::array<std::optional<std::vector<uint8_t>>, 8> page1;
  if (!ee1004.empty() && !present[hw::kEe1004SelectPage0]) {
    board.notes.push_back(
        "DDR4 SPDs, but 0x36 did not answer a read: either no EE1004 page select, or page 1 "
        "is selected; the capture changes no page it cannot put back, so they are captured as "
        "their 256 bytes in view (kbolt dump 0x50 --page 0 -r 0-0 selects page 0 for another "
        "capture)");
  } else if (!ee1004.empty()) {
    // One select covers all the parts, so it is sent once before the loop and not for each
    // address.
    if (!SelectPage(runner, 1)) {
      board.notes.push_back("the EE1004 page select at 0x37 did not answer: page 1 not read");
    } else {
      // A part that fails is noted and the loop goes on. Leaving early would skip the restore
      // below, and page 1 would stay selected.
      for (const unsigned address : ee1004) {
        std::string why;
        page1[address - 0x50] = ReadPage(runner, address, why);
        if (!page1[address - 0x50]) {
          board.notes.push_back(Hex2(address) + ": page 1 not read (" + why + ")");
        }
      }
      // Tried whatever the page 1 reads gave. A failure goes to problem and not to the notes,
      // because the bus is then not as it was found.
      if (!SelectPage(runner, 0)) {
        board.problem =
            "the EE1004 page select at 0x36 did not answer, so page 1 is left selected: "
            "kbolt dump --page 0 0x50 -r 0-0 selects page 0 again";
      }
    }
  }
  if (ee1004.empty() &&
      std::any_of(page0.begin(), page0.end(), [](const auto &page) { return page.has_value(); })) {
    board.notes.push_back(
        "the memories at 0x50-0x57 are taken as 256-byte memories: none is a DDR4 SPD with "
        "0x36 answering a read (page 0 selected); a DDR4 SPD left on page 1 looks the same, "
        "and kbolt dump 0x50 --page 0 -r 0-0 selects page 0 for another capture");
  }
  for (unsigned address = 0x50; address <= 0x57; ++address) {
    const auto &low = page0[address - 0x50];
    if (!low) {
      continue;
    }
    DeviceLine device;
    device.address = static_cast<uint8_t>(address);
    device.bytes = *low;
    // Only a part whose two pages were both read becomes an EE1004 device of 256 + 256 = 512
    // bytes. If page 1 failed, the device keeps the 256 bytes of page 0 and its default kind.
    if (const auto &high = page1[address - 0x50]) {
      device.kind = DeviceKind::kEe1004;
      device.size = 512;
      device.bytes.insert(device.bytes.end(), high->begin(), high->end());
    }
    board.devices.push_back(device);
  }
  // True only if an EE1004 device was actually recorded. The answers at 0x36 and 0x37 then belong
  // to that device and need no note; otherwise they are reported like the rest of 0x30-0x37.
  const bool page_select =
      board.devices.end() !=
      std::find_if(board.devices.begin(), board.devices.end(),
                   [](const DeviceLine &d) { return d.kind == DeviceKind::kEe1004; });
  for (unsigned address = 0x30; address <= 0x37; ++address) {
    const bool selects = address == hw::kEe1004SelectPage0 || address == hw::kEe1004SelectPage1;
    if (present[address] && !(selects && page_select)) {
      board.notes.push_back(Hex2(address) +
                            ": answered a read; not modelled: 0x30-0x37 are the EE1004 "
                            "write-protection and page-select addresses, which the capture "
                            "only reads");
    }
  }
  for (unsigned address = kFirstProbed; address <= kLastProbed; ++address) {
    const bool memory = address >= 0x50 && address <= 0x57;
    const bool protection = address >= 0x30 && address <= 0x37;
    if (present[address] && !memory && !protection) {
      board.devices.push_back(ReadRegisters(runner, address, board.notes));
    }
  }
  // Devices were added in several passes, memories before lower addresses. Sorting puts the file
  // in address order, and no address occurs twice because each is added by a single pass.
  std::sort(board.devices.begin(), board.devices.end(),
            [](const DeviceLine &a, const DeviceLine &b) { return a.address < b.address; });
  return board;
}

// Each header line and note gets one "# " in front, so it must not contain a line break: the text
// after it would be read as a scenario line. board.problem is not written here and is left to the
// caller.
std::string WriteBoardFile(const CapturedBoard &board, const std::vector<std::string> &header) {
  std::string text;
  for (const std::string &line : header) {
    text += "# " + line + "\n";
  }
  for (const std::string &note : board.notes) {
    text += "# " + note + "\n";
  }
  // Keeps an empty capture distinct from a file that was cut short.
  if (board.devices.empty()) {
    text += "# no device answered\n";
  }
  for (const DeviceLine &device : board.devices) {
    text += DeviceText(device) + "\n";
  }
  return text;
}

}  // namespace kbolt::cli
