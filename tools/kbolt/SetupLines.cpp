/*
 * Reads the scenario lines that describe a board: its devices, clock rates, base register, HOBs,
 * variables, absent services and failing allocation. Each reader takes one line already split into
 * tokens and the shared ScenarioDraft, returns a Failure for the first thing wrong, and adds to
 * the draft's board only after its checks have passed. A device line takes the longest way: its
 * address is claimed, its options are split by the rules of its kind and applied one by one, and
 * the contents are checked at the end. The draft also keeps the line that placed a device at an
 * address and the line of the first ee1004, so a later line is judged against earlier ones.
 */
#include <set>
#include <string>

#include "HostPlatform/Hardware/Ee1004Device.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/ScenarioLines.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli::scenario {
namespace {

// The device's address: 7 bits, free, and clear of the EE1004 page select.
std::optional<Failure> ClaimAddress(const LineParser &line, ScenarioDraft &draft,
                                    DeviceLine &device) {
  const std::string_view address_token = line.tokens()[2];
  uint64_t address = 0;
  // A token that is no number goes to line.Number, whose result is returned as it stands. A number
  // above 0x7F gets its own message below, one that explains the 7 bits.
  if (!ParseNumber(address_token)) {
    return line.Number(address_token, 0x7F, "address", "", address);
  }
  if (*ParseNumber(address_token) > 0x7F) {
    return line.Fail("address " + std::string(address_token),
                     "a device address is 7 bits, 0x00-0x7F");
  }
  address = *ParseNumber(address_token);
  device.address = static_cast<uint8_t>(address);
  // device_lines maps an address to the line that put a device there, so the message can point at
  // the earlier line. This device is not entered yet; ReadDeviceLine does that when the whole line
  // has passed.
  if (const auto taken = draft.device_lines.find(device.address);
      taken != draft.device_lines.end()) {
    return line.Fail("address " + HexByte(address) + " already taken",
                     "line " + std::to_string(taken->second) +
                         " puts a device there; give each device its own address");
  }
  // The page select addresses are ordinary ones until an ee1004 appears. This handles the ee1004
  // coming first; the loop below handles the other order.
  const bool page_select =
      device.address == hw::kEe1004SelectPage0 || device.address == hw::kEe1004SelectPage1;
  if (page_select && draft.ee1004_line != 0) {
    return line.Fail("address " + HexByte(address) + " taken by the EE1004 page select",
                     "the ee1004 of line " + std::to_string(draft.ee1004_line) +
                         " answers 0x36 and 0x37; give this device another address");
  }
  if (device.kind == DeviceKind::kEe1004 && draft.ee1004_line == 0) {
    for (const uint8_t select : {hw::kEe1004SelectPage0, hw::kEe1004SelectPage1}) {
      if (const auto taken = draft.device_lines.find(select); taken != draft.device_lines.end()) {
        return line.Fail("ee1004 with a device at " + HexByte(select),
                         "EE1004 SPDs select their page at 0x36 and 0x37, where line " +
                             std::to_string(taken->second) + " puts a device; move that one");
      }
    }
    // Doubles as the flag that an ee1004 exists, with 0 meaning none, and keeps the line of the
    // first one.
    draft.ee1004_line = line.number();
  }
  return std::nullopt;
}

// The options a kind of device takes, and how to write them.
struct DeviceOptions {
  // The views point at string literals, so they stay valid after OptionsOf returns. An option with
  // a value belongs in keys, a bare word in flags, and a key that may come more than once in both
  // keys and repeatable.
  std::set<std::string_view> keys, flags, repeatable;
  std::string usage;
};

// Adding an option to a kind takes two steps: name it here, where ReadDeviceLine gets the sets it
// hands to SplitOptions, and give it a branch in ApplyDeviceOption. Usage is the text for messages
// and has to be kept in step by hand.
DeviceOptions OptionsOf(DeviceKind kind) {
  DeviceOptions options;
  switch (kind) {
    case DeviceKind::kEeprom:
      options.keys = {"size", "data", "fill"};
      options.usage =
          "an eeprom takes size=N (1-256), data=b0,b1,... or data=hex:0011... and fill=B";
      break;
    case DeviceKind::kEe1004:
      options.keys = {"data", "fill"};
      options.usage = "an ee1004 takes data=b0,b1,... or data=hex:0011... (512 bytes) and fill=B";
      break;
    case DeviceKind::kBlock:
      options.keys = {"entry"};
      options.flags = {"pec"};
      options.repeatable = {"entry"};
      options.usage =
          "a block device takes pec and entry=COMMAND:b0,b1,... or entry=COMMAND:hex:0011... "
          "(one per command)";
      break;
    case DeviceKind::kRegisters:
      options.keys = {"receive", "read", "byte"};
      options.repeatable = {"read", "byte"};
      options.usage =
          "a registers device takes receive=B, read=COMMAND:b0,b1,... or "
          "read=COMMAND:hex:0011... (what a read at COMMAND answered, up to 33 bytes) and "
          "byte=COMMAND:B (what a one-byte read there answered), one of each per command";
      break;
    case DeviceKind::kSensor:
      options.keys = {"data", "byte-wide"};
      options.flags = {"pec", "msb-first"};
      options.usage =
          "a sensor takes pec, msb-first, data=w0,w1,... (16-bit registers from 0) and "
          "byte-wide=r0,r1,...";
      break;
  }
  return options;
}

// entry=COMMAND:BYTES seeds one command of a block device; read=COMMAND:BYTES is what a
// read at one command of a registers device answers.
std::optional<Failure> ReadBlockEntry(const LineParser &line, std::string_view key,
                                      std::string_view value, DeviceLine &device) {
  const std::string name(key);
  // A registers device may answer one byte more than a block holds, since its read includes the
  // count byte in front of up to 32 data bytes.
  const size_t limit = device.kind == DeviceKind::kRegisters ? 33 : 32;
  // Only the first colon separates, because the bytes may hold one themselves: 0x10:hex:0011 gives
  // command 0x10 and the bytes text hex:0011.
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    return line.Fail(name + " \"" + std::string(value) + "\" without a command",
                     "write " + name + "=COMMAND:b0,b1,...");
  }
  uint64_t command = 0;
  if (auto failure = line.Number(value.substr(0, colon), 0xFF, "command",
                                 "a command is a byte, 0-255", command)) {
    return failure;
  }
  std::vector<uint8_t> bytes;
  if (auto failure = line.Bytes(value.substr(colon + 1), bytes)) {
    return failure;
  }
  // Checked after parsing, since the length of the text does not give the number of bytes: both
  // the comma form and the hex form end up in the same vector.
  if (bytes.size() > limit) {
    return line.Fail(name + " of " + std::to_string(bytes.size()) + " bytes",
                     device.kind == DeviceKind::kRegisters
                         ? "a read answers at most 33 bytes (a block's count and 32)"
                         : "a block entry holds at most 32 bytes");
  }
  // entries serves both entry= and read=. A device has one kind and so uses just one of the two,
  // which lets a single search find the duplicates of either.
  for (const BlockEntry &seeded : device.entries) {
    if (seeded.command == command) {
      return line.Fail("second " + name + " for command " + HexByte(command),
                       device.kind == DeviceKind::kRegisters
                           ? "give one read per command"
                           : "a command holds one block; give one entry per command");
    }
  }
  // The cast loses nothing, as line.Number was given 0xFF as the limit for command.
  device.entries.push_back({static_cast<uint8_t>(command), std::move(bytes)});
  return std::nullopt;
}

// Stores one option in device, or returns the failure. Which keys suit the kind was settled by the
// sets given to SplitOptions, so the kind is tested only for data=, which means bytes for the two
// memories and 16-bit words for a sensor. A key without a branch here is passed over silently.
std::optional<Failure> ApplyDeviceOption(const LineParser &line, std::string_view key,
                                         std::string_view value, DeviceLine &device) {
  std::vector<uint64_t> list;
  if (key == "pec") {
    device.pec = true;
  } else if (key == "msb-first") {
    device.msb_first = true;
  } else if (key == "fill") {
    uint64_t fill = 0;
    if (auto failure = line.Number(value, 0xFF, "fill", kByteRange, fill)) {
      return failure;
    }
    device.fill = static_cast<uint8_t>(fill);
  } else if (key == "size") {
    uint64_t size = 0;
    if (auto failure = line.Number(value, 256, "size", "an eeprom holds 1-256 bytes", size)) {
      return failure;
    }
    // line.Number is given an upper limit only, so zero needs a test of its own.
    if (size == 0) {
      return line.Fail("size 0", "an eeprom holds 1-256 bytes");
    }
    // Not compared with data= here, because the two options may come in either order;
    // CheckContents does it after the last one.
    device.size = static_cast<unsigned>(size);
  } else if (key == "data" &&
             (device.kind == DeviceKind::kEeprom || device.kind == DeviceKind::kEe1004)) {
    if (auto failure = line.Bytes(value, device.bytes)) {
      return failure;
    }
  } else if (key == "data") {
    if (auto failure = line.List(value, 0xFFFF, "word", "a register is 16 bits, 0-0xFFFF", list)) {
      return failure;
    }
    // line.List is given a limit for the values, not for how many there are. 256 words fill
    // registers 0 to 255, and a 257th would have no register number.
    if (list.size() > 256) {
      return line.Fail("more than 256 registers in data=", "a sensor has registers 0-255");
    }
    // The list holds 64-bit numbers; the limit of 0xFFFF above is what makes narrowing them to
    // register words lossless.
    device.words.assign(list.begin(), list.end());
  } else if (key == "byte-wide") {
    if (auto failure = line.List(value, 0xFF, "register", "registers are 0-255", list)) {
      return failure;
    }
    device.byte_wide.assign(list.begin(), list.end());
  } else if (key == "entry" || key == "read") {
    return ReadBlockEntry(line, key, value, device);
  } else if (key == "byte") {
    const size_t colon = value.find(':');
    uint64_t command = 0, byte = 0;
    if (colon == std::string_view::npos) {
      return line.Fail("byte \"" + std::string(value) + "\" without a command",
                       "write byte=COMMAND:B");
    }
    if (auto failure = line.Number(value.substr(0, colon), 0xFF, "command",
                                   "a command is a byte, 0-255", command)) {
      return failure;
    }
    if (auto failure = line.Number(value.substr(colon + 1), 0xFF, "byte", kByteRange, byte)) {
      return failure;
    }
    // Duplicates are looked for among byte= options alone, so one command may have both a read=
    // and a byte= answer: they are kept in separate lists.
    for (const auto &seeded : device.one_byte) {
      if (seeded.first == command) {
        return line.Fail("second byte for command " + HexByte(command),
                         "give one byte per command");
      }
    }
    device.one_byte.emplace_back(static_cast<uint8_t>(command), static_cast<uint8_t>(byte));
  } else if (key == "receive") {
    uint64_t byte = 0;
    if (auto failure = line.Number(value, 0xFF, "receive", kByteRange, byte)) {
      return failure;
    }
    device.receive = static_cast<uint8_t>(byte);
  }
  return std::nullopt;
}

// The initial contents fit the memory.
std::optional<Failure> CheckContents(const LineParser &line, const DeviceLine &device) {
  // Exactly as many bytes as the size are accepted. With size=128 and 200 bytes the message
  // suggests raising size=; when the size is already the largest, that advice would be useless, so
  // the message points to an ee1004 instead.
  if (device.kind == DeviceKind::kEeprom && device.bytes.size() > device.size) {
    return line.Fail(std::to_string(device.bytes.size()) + " bytes of data=",
                     device.size < hw::EepromDevice::kMaxSize
                         ? "the eeprom holds " + std::to_string(device.size) +
                               " bytes; shorten data= or raise size= (at most 256)"
                         : std::string("an eeprom holds at most 256 bytes; shorten data= (a "
                                       "512-byte DDR4 SPD is a device ee1004)"));
  }
  if (device.kind == DeviceKind::kEe1004 && device.bytes.size() > device.size) {
    return line.Fail(std::to_string(device.bytes.size()) + " bytes of data=",
                     "an ee1004 holds 512 bytes; shorten data=");
  }
  return std::nullopt;
}

// The clock's own rate must be a rate; a published one is whatever a platform module
// wrote there, 0 included, and the driver must survive it.
std::optional<Failure> Frequency(const LineParser &line, bool zero_allowed,
                                 std::optional<uint64_t> &out) {
  // The keyword comes from the line itself, so the same messages serve both lines that call this.
  const std::string keyword(line.tokens()[0]);
  if (auto failure = line.Arguments(1, keyword + " HZ")) {
    return failure;
  }
  if (line.tokens().size() > 2) {
    return line.Fail("unexpected \"" + std::string(line.tokens()[2]) + "\"",
                     keyword + " takes one frequency in Hz");
  }
  uint64_t hz = 0;
  // The limit is the largest 64-bit value, so any number that fits the type is accepted and zero
  // is the only value left to test.
  if (auto failure = line.Number(line.tokens()[1], UINT64_MAX, "frequency", "", hz)) {
    return failure;
  }
  if (hz == 0 && !zero_allowed) {
    return line.Fail("frequency 0", "a TSC runs at 1 Hz or more, e.g. 2500000000");
  }
  // Tests whether a value was stored, not whether it is nonzero. A frequency of 0 that was allowed
  // the first time therefore still makes a second line a repeat.
  if (out) {
    return line.Fail(keyword + " given twice", "give it once");
  }
  out = hz;
  return std::nullopt;
}

}  // namespace

// Builds the device in a local variable and moves it into the board at the very end. The kind has
// to be known first, because the address claim, the allowed options and the meaning of data= all
// depend on it.
std::optional<Failure> ReadDeviceLine(const LineParser &line, ScenarioDraft &draft) {
  const std::string usage = "device eeprom|ee1004|block|sensor|registers ADDRESS [options]";
  if (auto failure = line.Arguments(2, usage)) {
    return failure;
  }
  DeviceLine device;
  const std::string_view kind = line.tokens()[1];
  if (const std::optional<DeviceKind> known = DeviceKindByName(kind)) {
    device.kind = *known;
  } else {
    return line.Fail("unknown device kind \"" + std::string(kind) + "\"",
                     "a device is an eeprom, an ee1004, a block, a sensor or registers");
  }
  // An ee1004 has no size= option, so its fixed size is set here for CheckContents to compare
  // with.
  if (device.kind == DeviceKind::kEe1004) {
    device.size = hw::Ee1004Device::kSize;
  }
  if (auto failure = ClaimAddress(line, draft, device)) {
    return failure;
  }
  const DeviceOptions allowed = OptionsOf(device.kind);
  Options options;
  // Options start at token 3, after the word device, the kind and the address.
  if (auto failure = SplitOptions(line, 3, allowed.keys, allowed.flags, allowed.repeatable,
                                  allowed.usage, options)) {
    return failure;
  }
  for (const auto &[key, value] : options.items) {
    if (auto failure = ApplyDeviceOption(line, key, value, device)) {
      return failure;
    }
  }
  // Has to follow the loop: only then are both the size and the bytes final, whatever order they
  // were written in.
  if (auto failure = CheckContents(line, device)) {
    return failure;
  }
  // The address is recorded before the device is moved from. From here on, another device line
  // with this address is refused with this line's number.
  draft.device_lines[device.address] = line.number();
  draft.scenario.board.devices.push_back(std::move(device));
  return std::nullopt;
}

// The false refuses a rate of 0.
std::optional<Failure> ReadTscLine(const LineParser &line, ScenarioDraft &draft) {
  return Frequency(line, false, draft.scenario.board.tsc_hz);
}
// Here 0 is accepted and stored as a value, which keeps it distinct from a scenario that has no
// such line.
std::optional<Failure> ReadTscTableLine(const LineParser &line, ScenarioDraft &draft) {
  return Frequency(line, true, draft.scenario.board.tsc_table_hz);
}

std::optional<Failure> ReadIoBaseLine(const LineParser &line, ScenarioDraft &draft) {
  if (auto failure = line.Arguments(1, "io-base VALUE")) {
    return failure;
  }
  if (line.tokens().size() > 2) {
    return line.Fail("unexpected \"" + std::string(line.tokens()[2]) + "\"",
                     "io-base takes one value, the 32-bit base register");
  }
  uint64_t value = 0;
  // The limit makes the cast to 32 bits below lossless; a larger value is refused, not cut off.
  if (auto failure = line.Number(line.tokens()[1], 0xFFFFFFFF, "base register",
                                 "the base register is 32 bits", value)) {
    return failure;
  }
  if (draft.scenario.board.io_base) {
    return line.Fail("io-base given twice", "give it once");
  }
  draft.scenario.board.io_base = static_cast<uint32_t>(value);
  return std::nullopt;
}

// The options may come in any order. They are gathered in a local TopologyLine, checked for
// completeness and then stored as a whole, so the board never gets half a topology.
std::optional<Failure> ReadTopologyLine(const LineParser &line, ScenarioDraft &draft) {
  const std::string usage = "topology rev=R present=a,b,c,d segment=a,b,c,d bus=a,b,c,d [size=N]";
  Options options;
  if (auto failure = SplitOptions(line, 1, {"rev", "present", "segment", "bus", "size"}, {}, {},
                                  usage, options)) {
    return failure;
  }
  TopologyLine topology;
  // Remembers which keys were written. The stored numbers cannot tell, since 0 is a legal value
  // for the revision and for the list entries.
  std::set<std::string_view> given;
  for (const auto &[key, value] : options.items) {
    given.insert(key);
    uint64_t number = 0;
    if (key == "rev") {
      if (auto failure = line.Number(value, 0xFF, "revision", kByteRange, number)) {
        return failure;
      }
      topology.revision = static_cast<uint8_t>(number);
    } else if (key == "size") {
      if (auto failure =
              line.Number(value, 0xFFF0, "size", "the HOB data is at most 0xFFF0 bytes", number)) {
        return failure;
      }
      topology.size = static_cast<uint32_t>(number);
    } else {
      std::vector<uint64_t> list;
      if (auto failure = line.List(value, 0xFF, "byte", kByteRange, list)) {
        return failure;
      }
      // The loop below copies four entries without looking at the length, so a shorter list would
      // be read past its end and a longer one would lose entries unnoticed.
      if (list.size() != 4) {
        return line.Fail(
            std::string(key) + "= with " + std::to_string(list.size()) + " entries",
            "give one entry per chipset instance 0-3, e.g. " + std::string(key) + "=1,1,0,0");
      }
      // Only present, segment and bus get this far, as rev and size were handled above, so the
      // last choice needs no test. A new key that is not a list of four needs its own branch
      // before this one.
      uint8_t *target = key == "present"   ? topology.present
                        : key == "segment" ? topology.segment
                                           : topology.bus;
      for (size_t i = 0; i < 4; ++i) {
        target[i] = static_cast<uint8_t>(list[i]);
      }
    }
  }
  // size is left out because it is optional. A line with rev, present and segment but no bus fails
  // here with "topology without bus=".
  for (const char *required : {"rev", "present", "segment", "bus"}) {
    if (!given.contains(required)) {
      return line.Fail(std::string("topology without ") + required + "=", "write it as: " + usage);
    }
  }
  if (draft.scenario.board.topology) {
    return line.Fail("topology given twice", "the board has one topology HOB");
  }
  draft.scenario.board.topology = topology;
  return std::nullopt;
}

std::optional<Failure> ReadDebugHobLine(const LineParser &line, ScenarioDraft &draft) {
  const std::string usage = "debug-hob LEVEL [size=N]";
  if (auto failure = line.Arguments(1, usage)) {
    return failure;
  }
  DebugHobLine hob;
  uint64_t number = 0;
  // The level is given by its position as token 1, so the options are split from token 2 on.
  if (auto failure = line.Number(line.tokens()[1], 0xFFFFFFFF, "level",
                                 "a debug level is a 32-bit mask", number)) {
    return failure;
  }
  hob.level = static_cast<uint32_t>(number);
  Options options;
  if (auto failure = SplitOptions(line, 2, {"size"}, {}, {}, usage, options)) {
    return failure;
  }
  // size is the only key passed to SplitOptions, so the key is not looked at. number is used
  // again, which is fine because the level has already been copied out.
  for (const auto &[key, value] : options.items) {
    if (auto failure =
            line.Number(value, 0xFFF0, "size", "the HOB data is at most 0xFFF0 bytes", number)) {
      return failure;
    }
    hob.size = static_cast<uint32_t>(number);
  }
  if (draft.scenario.board.debug_hob) {
    return line.Fail("debug-hob given twice", "the board has one debug level HOB");
  }
  draft.scenario.board.debug_hob = hob;
  return std::nullopt;
}

std::optional<Failure> ReadVarLine(const LineParser &line, ScenarioDraft &draft) {
  const std::string usage = "var DebugMessageConfig|EFIDebug HEXBYTES";
  if (auto failure = line.Arguments(2, usage)) {
    return failure;
  }
  if (line.tokens().size() > 3) {
    return line.Fail("unexpected \"" + std::string(line.tokens()[3]) + "\"",
                     "the bytes are one hex string without spaces, e.g. 00008000");
  }
  VariableLine variable;
  variable.name = std::string(line.tokens()[1]);
  // The names are compared exactly, including upper and lower case.
  if (variable.name != "DebugMessageConfig" && variable.name != "EFIDebug") {
    return line.Fail("unknown variable \"" + variable.name + "\"",
                     "the driver reads DebugMessageConfig and EFIDebug");
  }
  const std::string_view hex = line.tokens()[2];
  // Comes before the loop, which takes two digits at a time and would read past the end of an odd
  // string.
  if (hex.size() % 2 != 0) {
    return line.Fail("odd number of hex digits in \"" + std::string(hex) + "\"",
                     "give two hex digits per byte, e.g. 00008000 for 00 00 80 00");
  }
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned byte = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const int digit = HexDigit(hex[j]);
      if (digit < 0) {
        return line.Fail(
            "bad hex digit '" + std::string(1, hex[j]) + "' in \"" + std::string(hex) + "\"",
            "the bytes are hex digits 0-9, a-f");
      }
      // The first digit is the high half: for 8f, byte becomes 8 and then 8 * 16 + 15 = 143, which
      // is 0x8F. Two digits give at most 255, so the cast below loses nothing.
      byte = byte * 16 + static_cast<unsigned>(digit);
    }
    variable.bytes.push_back(static_cast<uint8_t>(byte));
  }
  // Names are unique among the board's variables, since two lines for one name would leave open
  // which bytes count.
  for (const VariableLine &existing : draft.scenario.board.variables) {
    if (existing.name == variable.name) {
      return line.Fail("variable " + variable.name + " given twice", "give it once");
    }
  }
  draft.scenario.board.variables.push_back(std::move(variable));
  return std::nullopt;
}

std::optional<Failure> ReadAbsentLine(const LineParser &line, ScenarioDraft &draft) {
  if (auto failure = line.Arguments(1, "absent SERVICE")) {
    return failure;
  }
  if (line.tokens().size() > 2) {
    return line.Fail("unexpected \"" + std::string(line.tokens()[2]) + "\"",
                     "write one absent line per service");
  }
  // The name is looked up in the firmware's own table of services, and the message below takes its
  // list from the same place.
  const std::optional<Service> service = fw::ServiceByName(line.tokens()[1]);
  if (!service) {
    return line.Fail("unknown service \"" + std::string(line.tokens()[1]) + "\"",
                     "a service is one of " + fw::ServiceNames());
  }
  draft.scenario.board.absent.push_back(*service);
  return std::nullopt;
}

std::optional<Failure> ReadAllocFailLine(const LineParser &line, ScenarioDraft &draft) {
  if (auto failure = line.Arguments(1, "alloc-fail N")) {
    return failure;
  }
  uint64_t number = 0;
  if (auto failure = line.Number(line.tokens()[1], 0xFFFFFFFF, "allocation number",
                                 "N fits 32 bits", number)) {
    return failure;
  }
  // Allocations are numbered from 1, so 1 makes the very first one fail and 0 would name none.
  if (number == 0) {
    return line.Fail("allocation number 0", "allocations count from 1");
  }
  if (draft.scenario.board.alloc_fail) {
    return line.Fail("alloc-fail given twice", "one allocation can be made to fail");
  }
  // Left empty when the scenario has no such line, which is how no failure is told apart from a
  // numbered one.
  draft.scenario.board.alloc_fail = static_cast<uint32_t>(number);
  return std::nullopt;
}

}  // namespace kbolt::cli::scenario
