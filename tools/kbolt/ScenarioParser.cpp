#include "tools/kbolt/ScenarioParser.h"

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "HostPlatform/Hardware/Ee1004Device.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/OtherAgent.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/Names.h"

namespace kbolt::cli {
namespace {

constexpr uint64_t kMaxBufferSize = 65536;

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(value));
  return text;
}

// Thrown nowhere: a failed check stores its message and every caller returns at once.
struct Failure {
  std::string message;
};

const std::string kByteRange = "a byte is 0-255 (0x00-0xFF)";

class LineParser {
 public:
  LineParser(std::string_view file, unsigned number, std::string_view text,
             std::vector<std::string_view> tokens)
      : file_(file), number_(number), text_(text), tokens_(std::move(tokens)) {}

  const std::vector<std::string_view> &tokens() const { return tokens_; }
  unsigned number() const { return number_; }
  std::string_view text() const { return text_; }

  // "FILE:LINE: SUBJECT in "LINE": ADVICE"
  std::optional<Failure> Fail(const std::string &subject, const std::string &advice) const {
    std::string message = QuoteForMessage(file_, 200) + ":" + std::to_string(number_) + ": " +
                          QuoteForMessage(subject, 160) + " in \"" + QuoteForMessage(text_) +
                          "\": " + advice;
    return Failure{std::move(message)};
  }

  std::optional<Failure> Number(std::string_view token, uint64_t max, const char *what,
                                const std::string &range, uint64_t &out) const {
    const std::optional<uint64_t> value = ParseNumber(token);
    if (!value) {
      return Fail("bad number \"" + std::string(token) + "\"" + (*what ? " for " : "") + what,
                  "numbers are decimal (16) or 0x-hex (0x10)");
    }
    if (*value > max) {
      return Fail(std::string(what) + " " + std::string(token) + " out of range", range);
    }
    out = *value;
    return std::nullopt;
  }

  std::optional<Failure> List(std::string_view value, uint64_t max, const char *what,
                              const std::string &range, std::vector<uint64_t> &out) const {
    out.clear();
    if (value.empty()) {
      return Fail(std::string("empty list for ") + what,
                  "give comma-separated numbers, e.g. 1,2,3");
    }
    size_t start = 0;
    for (unsigned guard = 0; guard <= value.size(); ++guard) {
      const size_t comma = value.find(',', start);
      const std::string_view item = value.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      uint64_t number = 0;
      if (auto failure = Number(item, max, what, range, number)) {
        return failure;
      }
      out.push_back(number);
      if (comma == std::string_view::npos) {
        break;
      }
      start = comma + 1;
    }
    return std::nullopt;
  }

  // A byte list: comma-separated numbers, or "hex:" and two hex digits per byte.
  std::optional<Failure> Bytes(std::string_view value, std::vector<uint8_t> &out) const {
    out.clear();
    if (!value.starts_with("hex:")) {
      std::vector<uint64_t> list;
      if (auto failure = List(value, 0xFF, "byte", kByteRange, list)) {
        return failure;
      }
      out.assign(list.begin(), list.end());
      return std::nullopt;
    }
    const std::string_view hex = value.substr(4);
    if (hex.empty() || hex.size() % 2 != 0) {
      return Fail(std::string(hex.empty() ? "no" : "an odd number of") + " hex digits after hex:",
                  "give two hex digits per byte, e.g. hex:23110c02");
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int high = HexDigit(hex[i]);
      const int low = HexDigit(hex[i + 1]);
      if (high < 0 || low < 0) {
        return Fail(
            "bad hex digit '" + std::string(1, high < 0 ? hex[i] : hex[i + 1]) + "' after hex:",
            "the bytes are hex digits 0-9, a-f, two per byte");
      }
      out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return std::nullopt;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  }

 private:
  std::string_view file_;
  unsigned number_;
  std::string_view text_;
  std::vector<std::string_view> tokens_;
};

// key=value options after the positional tokens; a bare word is a flag (empty value).
struct Options {
  std::vector<std::pair<std::string_view, std::string_view>> items;
  std::vector<bool> is_flag;
};

std::optional<Failure> SplitOptions(const LineParser &line, size_t first,
                                    const std::set<std::string_view> &keys,
                                    const std::set<std::string_view> &flags,
                                    const std::set<std::string_view> &repeatable,
                                    const std::string &usage, Options &out) {
  std::set<std::string_view> seen;
  for (size_t i = first; i < line.tokens().size(); ++i) {
    const std::string_view token = line.tokens()[i];
    const size_t eq = token.find('=');
    const std::string_view key = token.substr(0, eq);
    const bool flag = eq == std::string_view::npos;
    if ((flag && !flags.contains(key)) || (!flag && !keys.contains(key))) {
      return line.Fail("unknown option \"" + std::string(token) + "\"", usage);
    }
    if (!repeatable.contains(key) && !seen.insert(key).second) {
      return line.Fail("option " + std::string(key) + " given twice", "give each option once");
    }
    out.items.emplace_back(key, flag ? std::string_view() : token.substr(eq + 1));
    out.is_flag.push_back(flag);
  }
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(std::string_view file) : file_(file) {}

  std::optional<Failure> Line(const LineParser &line) {
    current_line_ = line.number();
    const std::string_view keyword = line.tokens()[0];
    if (keyword == "boot") {
      return Boot(line);
    }
    if (keyword == "execute") {
      return NeedsBoot(line) ? NeedsBoot(line) : Execute(line);
    }
    if (keyword == "arp-device" || keyword == "get-arp-map" || keyword == "notify") {
      return NeedsBoot(line) ? NeedsBoot(line) : Unsupported(line);
    }
    if (keyword == "state") {
      return NoArguments(line) ? NoArguments(line) : Push(StateAction{});
    }
    if (keyword == "fault") {
      return Fault(line);
    }
    using Handler = std::optional<Failure> (Parser::*)(const LineParser &);
    static const std::map<std::string_view, Handler> kSetup = {
        {"device", &Parser::Device},
        {"tsc", &Parser::Tsc},
        {"tsc-table", &Parser::TscTable},
        {"io-base", &Parser::IoBase},
        {"topology", &Parser::Topology},
        {"debug-hob", &Parser::DebugHob},
        {"var", &Parser::Var},
        {"absent", &Parser::Absent},
        {"alloc-fail", &Parser::AllocFail},
    };
    const auto handler = kSetup.find(keyword);
    if (handler == kSetup.end()) {
      return line.Fail("unknown keyword \"" + std::string(keyword) + "\"",
                       "a line starts with device, fault, tsc, tsc-table, io-base, topology, "
                       "debug-hob, var, absent, alloc-fail, boot, execute, arp-device, "
                       "get-arp-map, notify or state");
    }
    if (boot_line_ != 0) {
      return line.Fail("set-up line after boot",
                       "the board is set up before the driver boots; move it above line " +
                           std::to_string(boot_line_));
    }
    scenario_.has_setup = true;
    return (this->*handler->second)(line);
  }

  Scenario Take() { return std::move(scenario_); }

 private:
  std::optional<Failure> Push(Action action) {
    scenario_.actions.push_back(std::move(action));
    scenario_.action_lines.push_back(current_line_);
    return std::nullopt;
  }

  std::optional<Failure> NoArguments(const LineParser &line) const {
    if (line.tokens().size() > 1) {
      return line.Fail("unexpected \"" + std::string(line.tokens()[1]) + "\"",
                       std::string(line.tokens()[0]) + " takes no arguments");
    }
    return std::nullopt;
  }

  std::optional<Failure> Arguments(const LineParser &line, size_t count,
                                   const std::string &usage) const {
    if (line.tokens().size() < count + 1) {
      return line.Fail("missing argument", "write it as: " + usage);
    }
    return std::nullopt;
  }

  std::optional<Failure> NeedsBoot(const LineParser &line) const {
    if (boot_line_ == 0) {
      return line.Fail(std::string(line.tokens()[0]) + " before boot",
                       "operations call the driver's protocol, which boot installs; put a "
                       "boot line above it");
    }
    return std::nullopt;
  }

  std::optional<Failure> Boot(const LineParser &line) {
    if (auto failure = NoArguments(line)) {
      return failure;
    }
    if (boot_line_ != 0) {
      return line.Fail("second boot", "the driver boots once per scenario; line " +
                                          std::to_string(boot_line_) + " boots it already");
    }
    boot_line_ = line.number();
    return Push(BootAction{});
  }

  std::optional<Failure> Device(const LineParser &line) {
    const std::string usage = "device eeprom|ee1004|block|sensor ADDRESS [options]";
    if (auto failure = Arguments(line, 2, usage)) {
      return failure;
    }
    DeviceLine device;
    const std::string_view kind = line.tokens()[1];
    if (kind == "eeprom") {
      device.kind = DeviceKind::kEeprom;
    } else if (kind == "block") {
      device.kind = DeviceKind::kBlock;
    } else if (kind == "sensor") {
      device.kind = DeviceKind::kSensor;
    } else if (kind == "ee1004") {
      device.kind = DeviceKind::kEe1004;
      device.size = hw::Ee1004Device::kSize;
    } else {
      return line.Fail("unknown device kind \"" + std::string(kind) + "\"",
                       "a device is an eeprom, an ee1004, a block or a sensor");
    }
    const std::string_view address_token = line.tokens()[2];
    uint64_t address = 0;
    if (!ParseNumber(address_token)) {
      return line.Number(address_token, 0x7F, "address", "", address);
    }
    if (*ParseNumber(address_token) > 0x7F) {
      return line.Fail("address " + std::string(address_token),
                       "a device address is 7 bits, 0x00-0x7F");
    }
    address = *ParseNumber(address_token);
    device.address = static_cast<uint8_t>(address);
    if (const auto taken = device_lines_.find(device.address); taken != device_lines_.end()) {
      return line.Fail("address " + Hex(address) + " already taken",
                       "line " + std::to_string(taken->second) +
                           " puts a device there; give each device its own address");
    }
    const bool page_select =
        device.address == hw::kEe1004SelectPage0 || device.address == hw::kEe1004SelectPage1;
    if (page_select && ee1004_line_ != 0) {
      return line.Fail("address " + Hex(address) + " taken by the EE1004 page select",
                       "the ee1004 of line " + std::to_string(ee1004_line_) +
                           " answers 0x36 and 0x37; give this device another address");
    }
    if (device.kind == DeviceKind::kEe1004 && ee1004_line_ == 0) {
      for (const uint8_t select : {hw::kEe1004SelectPage0, hw::kEe1004SelectPage1}) {
        if (const auto taken = device_lines_.find(select); taken != device_lines_.end()) {
          return line.Fail("ee1004 with a device at " + Hex(select),
                           "EE1004 SPDs select their page at 0x36 and 0x37, where line " +
                               std::to_string(taken->second) + " puts a device; move that one");
        }
      }
      ee1004_line_ = line.number();
    }

    Options options;
    std::set<std::string_view> keys, flags, repeatable;
    std::string kind_usage;
    switch (device.kind) {
      case DeviceKind::kEeprom:
        keys = {"size", "data", "fill"};
        kind_usage =
            "an eeprom takes size=N (1-256), data=b0,b1,... or data=hex:0011... and fill=B";
        break;
      case DeviceKind::kEe1004:
        keys = {"data", "fill"};
        kind_usage = "an ee1004 takes data=b0,b1,... or data=hex:0011... (512 bytes) and fill=B";
        break;
      case DeviceKind::kBlock:
        keys = {"entry"};
        flags = {"pec"};
        repeatable = {"entry"};
        kind_usage =
            "a block device takes pec and entry=COMMAND:b0,b1,... or entry=COMMAND:hex:0011... "
            "(one per command)";
        break;
      case DeviceKind::kSensor:
        keys = {"data", "byte-wide"};
        flags = {"pec", "msb-first"};
        kind_usage =
            "a sensor takes pec, msb-first, data=w0,w1,... (16-bit registers from 0) and "
            "byte-wide=r0,r1,...";
        break;
    }
    if (auto failure = SplitOptions(line, 3, keys, flags, repeatable, kind_usage, options)) {
      return failure;
    }
    std::vector<uint64_t> list;
    for (const auto &[key, value] : options.items) {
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
        if (size == 0) {
          return line.Fail("size 0", "an eeprom holds 1-256 bytes");
        }
        device.size = static_cast<unsigned>(size);
      } else if (key == "data" &&
                 (device.kind == DeviceKind::kEeprom || device.kind == DeviceKind::kEe1004)) {
        if (auto failure = line.Bytes(value, device.bytes)) {
          return failure;
        }
      } else if (key == "data") {
        if (auto failure =
                line.List(value, 0xFFFF, "word", "a register is 16 bits, 0-0xFFFF", list)) {
          return failure;
        }
        if (list.size() > 256) {
          return line.Fail("more than 256 registers in data=", "a sensor has registers 0-255");
        }
        device.words.assign(list.begin(), list.end());
      } else if (key == "byte-wide") {
        if (auto failure = line.List(value, 0xFF, "register", "registers are 0-255", list)) {
          return failure;
        }
        device.byte_wide.assign(list.begin(), list.end());
      } else if (key == "entry") {
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos) {
          return line.Fail("entry \"" + std::string(value) + "\" without a command",
                           "write entry=COMMAND:b0,b1,...");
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
        if (bytes.size() > 32) {
          return line.Fail("entry of " + std::to_string(bytes.size()) + " bytes",
                           "a block entry holds at most 32 bytes");
        }
        for (const BlockEntry &seeded : device.entries) {
          if (seeded.command == command) {
            return line.Fail("second entry for command " + Hex(command),
                             "a command holds one block; give one entry per command");
          }
        }
        device.entries.push_back({static_cast<uint8_t>(command), std::move(bytes)});
      }
    }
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
    device_lines_[device.address] = line.number();
    scenario_.board.devices.push_back(std::move(device));
    return std::nullopt;
  }

  std::optional<Failure> Fault(const LineParser &line) {
    if (auto failure = Arguments(line, 1, "fault KIND [count=N] [value=N]")) {
      return failure;
    }
    const std::optional<FaultKind> kind = FaultByName(line.tokens()[1]);
    if (!kind) {
      return line.Fail("unknown fault \"" + std::string(line.tokens()[1]) + "\"",
                       "a fault is bus-error, device-error, crc-error, busy, in-use, hang, "
                       "byte-timeout or block-count");
    }
    // An in-use fault is another agent holding the semaphore, its result left in SMB_DATA0.
    FaultAction fault{*kind, 1, *kind == FaultKind::kInUse ? hw::kOtherAgentResult : 0u};
    Options options;
    const bool valued = FaultTakesValue(*kind);
    std::set<std::string_view> keys = {"count"};
    if (valued) {
      keys.insert("value");
    }
    const std::string usage = valued ? std::string(FaultName(*kind)) + " takes count=N and value=N"
                                     : std::string(FaultName(*kind)) +
                                           " takes count=N (value= is for byte-timeout "
                                           "and block-count)";
    if (auto failure = SplitOptions(line, 2, keys, {}, {}, usage, options)) {
      return failure;
    }
    bool has_value = false;
    for (const auto &[key, value] : options.items) {
      uint64_t number = 0;
      if (key == "count") {
        if (auto failure =
                line.Number(value, 0xFFFFFFFF, "count", "a count fits 32 bits", number)) {
          return failure;
        }
        fault.count = static_cast<uint32_t>(number);
      } else {
        const uint64_t max = *kind == FaultKind::kBlockCount ? 0xFF : 0xFFFFFFFF;
        if (auto failure = line.Number(
                value, max, *kind == FaultKind::kBlockCount ? "block count" : "byte index",
                *kind == FaultKind::kBlockCount ? "a block count is a byte, 0-255"
                                                : "a byte index fits 32 bits",
                number)) {
          return failure;
        }
        fault.value = static_cast<uint32_t>(number);
        has_value = true;
      }
    }
    if (valued && !has_value) {
      return line.Fail(std::string(FaultName(*kind)) + " without value=",
                       *kind == FaultKind::kBlockCount
                           ? "give value=N, the count the device announces"
                           : "give value=N, the index of the byte never signalled");
    }
    return Push(fault);
  }

  // The clock's own rate must be a rate; a published one is whatever a platform module
  // wrote there, 0 included, and the driver must survive it.
  std::optional<Failure> Frequency(const LineParser &line, bool zero_allowed,
                                   std::optional<uint64_t> &out) {
    const std::string keyword(line.tokens()[0]);
    if (auto failure = Arguments(line, 1, keyword + " HZ")) {
      return failure;
    }
    if (line.tokens().size() > 2) {
      return line.Fail("unexpected \"" + std::string(line.tokens()[2]) + "\"",
                       keyword + " takes one frequency in Hz");
    }
    uint64_t hz = 0;
    if (auto failure = line.Number(line.tokens()[1], UINT64_MAX, "frequency", "", hz)) {
      return failure;
    }
    if (hz == 0 && !zero_allowed) {
      return line.Fail("frequency 0", "a TSC runs at 1 Hz or more, e.g. 2500000000");
    }
    if (out) {
      return line.Fail(keyword + " given twice", "give it once");
    }
    out = hz;
    return std::nullopt;
  }

  std::optional<Failure> Tsc(const LineParser &line) {
    return Frequency(line, false, scenario_.board.tsc_hz);
  }
  std::optional<Failure> TscTable(const LineParser &line) {
    return Frequency(line, true, scenario_.board.tsc_table_hz);
  }

  std::optional<Failure> IoBase(const LineParser &line) {
    if (auto failure = Arguments(line, 1, "io-base VALUE")) {
      return failure;
    }
    if (line.tokens().size() > 2) {
      return line.Fail("unexpected \"" + std::string(line.tokens()[2]) + "\"",
                       "io-base takes one value, the 32-bit base register");
    }
    uint64_t value = 0;
    if (auto failure = line.Number(line.tokens()[1], 0xFFFFFFFF, "base register",
                                   "the base register is 32 bits", value)) {
      return failure;
    }
    if (scenario_.board.io_base) {
      return line.Fail("io-base given twice", "give it once");
    }
    scenario_.board.io_base = static_cast<uint32_t>(value);
    return std::nullopt;
  }

  std::optional<Failure> Topology(const LineParser &line) {
    const std::string usage = "topology rev=R present=a,b,c,d segment=a,b,c,d bus=a,b,c,d [size=N]";
    Options options;
    if (auto failure = SplitOptions(line, 1, {"rev", "present", "segment", "bus", "size"}, {}, {},
                                    usage, options)) {
      return failure;
    }
    TopologyLine topology;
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
        if (auto failure = line.Number(value, 0xFFF0, "size",
                                       "the HOB data is at most 0xFFF0 bytes", number)) {
          return failure;
        }
        topology.size = static_cast<uint32_t>(number);
      } else {
        std::vector<uint64_t> list;
        if (auto failure = line.List(value, 0xFF, "byte", kByteRange, list)) {
          return failure;
        }
        if (list.size() != 4) {
          return line.Fail(
              std::string(key) + "= with " + std::to_string(list.size()) + " entries",
              "give one entry per chipset instance 0-3, e.g. " + std::string(key) + "=1,1,0,0");
        }
        uint8_t *target = key == "present"   ? topology.present
                          : key == "segment" ? topology.segment
                                             : topology.bus;
        for (size_t i = 0; i < 4; ++i) {
          target[i] = static_cast<uint8_t>(list[i]);
        }
      }
    }
    for (const char *required : {"rev", "present", "segment", "bus"}) {
      if (!given.contains(required)) {
        return line.Fail(std::string("topology without ") + required + "=",
                         "write it as: " + usage);
      }
    }
    if (scenario_.board.topology) {
      return line.Fail("topology given twice", "the board has one topology HOB");
    }
    scenario_.board.topology = topology;
    return std::nullopt;
  }

  std::optional<Failure> DebugHob(const LineParser &line) {
    const std::string usage = "debug-hob LEVEL [size=N]";
    if (auto failure = Arguments(line, 1, usage)) {
      return failure;
    }
    DebugHobLine hob;
    uint64_t number = 0;
    if (auto failure = line.Number(line.tokens()[1], 0xFFFFFFFF, "level",
                                   "a debug level is a 32-bit mask", number)) {
      return failure;
    }
    hob.level = static_cast<uint32_t>(number);
    Options options;
    if (auto failure = SplitOptions(line, 2, {"size"}, {}, {}, usage, options)) {
      return failure;
    }
    for (const auto &[key, value] : options.items) {
      if (auto failure =
              line.Number(value, 0xFFF0, "size", "the HOB data is at most 0xFFF0 bytes", number)) {
        return failure;
      }
      hob.size = static_cast<uint32_t>(number);
    }
    if (scenario_.board.debug_hob) {
      return line.Fail("debug-hob given twice", "the board has one debug level HOB");
    }
    scenario_.board.debug_hob = hob;
    return std::nullopt;
  }

  std::optional<Failure> Var(const LineParser &line) {
    const std::string usage = "var DebugMessageConfig|EFIDebug HEXBYTES";
    if (auto failure = Arguments(line, 2, usage)) {
      return failure;
    }
    if (line.tokens().size() > 3) {
      return line.Fail("unexpected \"" + std::string(line.tokens()[3]) + "\"",
                       "the bytes are one hex string without spaces, e.g. 00008000");
    }
    VariableLine variable;
    variable.name = std::string(line.tokens()[1]);
    if (variable.name != "DebugMessageConfig" && variable.name != "EFIDebug") {
      return line.Fail("unknown variable \"" + variable.name + "\"",
                       "the driver reads DebugMessageConfig and EFIDebug");
    }
    const std::string_view hex = line.tokens()[2];
    if (hex.size() % 2 != 0) {
      return line.Fail("odd number of hex digits in \"" + std::string(hex) + "\"",
                       "give two hex digits per byte, e.g. 00008000 for 00 00 80 00");
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
      unsigned byte = 0;
      for (size_t j = i; j < i + 2; ++j) {
        const char c = hex[j];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
          digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
          digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
          digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
          return line.Fail(
              "bad hex digit '" + std::string(1, c) + "' in \"" + std::string(hex) + "\"",
              "the bytes are hex digits 0-9, a-f");
        }
        byte = byte * 16 + digit;
      }
      variable.bytes.push_back(static_cast<uint8_t>(byte));
    }
    for (const VariableLine &existing : scenario_.board.variables) {
      if (existing.name == variable.name) {
        return line.Fail("variable " + variable.name + " given twice", "give it once");
      }
    }
    scenario_.board.variables.push_back(std::move(variable));
    return std::nullopt;
  }

  std::optional<Failure> Absent(const LineParser &line) {
    if (auto failure = Arguments(line, 1, "absent SERVICE")) {
      return failure;
    }
    if (line.tokens().size() > 2) {
      return line.Fail("unexpected \"" + std::string(line.tokens()[2]) + "\"",
                       "write one absent line per service");
    }
    const std::optional<Service> service = fw::ServiceByName(line.tokens()[1]);
    if (!service) {
      return line.Fail("unknown service \"" + std::string(line.tokens()[1]) + "\"",
                       "a service is one of " + fw::ServiceNames());
    }
    scenario_.board.absent.push_back(*service);
    return std::nullopt;
  }

  std::optional<Failure> AllocFail(const LineParser &line) {
    if (auto failure = Arguments(line, 1, "alloc-fail N")) {
      return failure;
    }
    uint64_t number = 0;
    if (auto failure = line.Number(line.tokens()[1], 0xFFFFFFFF, "allocation number",
                                   "N fits 32 bits", number)) {
      return failure;
    }
    if (number == 0) {
      return line.Fail("allocation number 0", "allocations count from 1");
    }
    if (scenario_.board.alloc_fail) {
      return line.Fail("alloc-fail given twice", "one allocation can be made to fail");
    }
    scenario_.board.alloc_fail = static_cast<uint32_t>(number);
    return std::nullopt;
  }

  static std::optional<Failure> ParseThis(const LineParser &line, std::string_view value,
                                          ThisPointer &out) {
    if (value == "null") {
      out = ThisPointer::kNull;
    } else if (value == "other") {
      out = ThisPointer::kOther;
    } else {
      return line.Fail("this=" + std::string(value),
                       "this=null passes a null This, this=other another protocol instance");
    }
    return std::nullopt;
  }

  std::optional<Failure> Execute(const LineParser &line) {
    const std::string usage =
        "execute takes pec=N, length=N|null, buffer=null, size=N, data=b0,b1,... and "
        "this=null|other";
    if (auto failure = Arguments(line, 3, "execute OPERATION ADDRESS COMMAND [options]")) {
      return failure;
    }
    ExecuteAction execute;
    const std::string_view op = line.tokens()[1];
    uint64_t number = 0;
    if (const auto by_name = OperationByName(op)) {
      execute.operation = *by_name;
    } else if (ParseNumber(op)) {
      if (auto failure = line.Number(op, 0xFFFFFFFF, "operation",
                                     "an operation number fits 32 bits", number)) {
        return failure;
      }
      execute.operation = static_cast<uint32_t>(number);
    } else {
      return line.Fail("unknown operation \"" + std::string(op) + "\"",
                       "give the PI name (EfiSmbusReadByte, ...) or a number");
    }
    if (auto failure = line.Number(line.tokens()[2], UINT64_MAX, "address", "", number)) {
      return failure;
    }
    execute.address = number;
    if (auto failure = line.Number(line.tokens()[3], UINT64_MAX, "command", "", number)) {
      return failure;
    }
    execute.command = number;

    Options options;
    if (auto failure = SplitOptions(line, 4, {"pec", "length", "buffer", "size", "data", "this"},
                                    {}, {}, usage, options)) {
      return failure;
    }
    bool length_given = false, size_given = false, data_given = false;
    for (const auto &[key, value] : options.items) {
      if (key == "pec") {
        if (auto failure =
                line.Number(value, 0xFF, "pec", "pec is a BOOLEAN byte, 0-255", number)) {
          return failure;
        }
        execute.pec = static_cast<uint8_t>(number);
      } else if (key == "length") {
        length_given = true;
        if (value == "null") {
          execute.length.reset();
        } else {
          if (auto failure = line.Number(value, UINT64_MAX, "length", "", number)) {
            return failure;
          }
          execute.length = number;
        }
      } else if (key == "buffer") {
        if (value != "null") {
          return line.Fail("buffer=" + std::string(value),
                           "buffer=null passes a null Buffer; size= and data= fill a real one");
        }
        execute.buffer = false;
      } else if (key == "size") {
        if (auto failure =
                line.Number(value, kMaxBufferSize, "size", "a buffer is 0-65536 bytes", number)) {
          return failure;
        }
        size_given = true;
        execute.size = static_cast<uint32_t>(number);
      } else if (key == "data") {
        if (auto failure = line.Bytes(value, execute.data)) {
          return failure;
        }
        data_given = true;
      } else if (key == "this") {
        if (auto failure = ParseThis(line, value, execute.self)) {
          return failure;
        }
      }
    }
    const bool quick = IsQuickOperation(execute.operation);
    if (!quick && !length_given) {
      return line.Fail(OperationLabel(execute.operation) + " without length=",
                       "give length=N, or length=null to pass a null Length");
    }
    if (quick && !length_given && !size_given && !data_given) {
      execute.buffer = false;
    }
    if (!size_given) {
      uint64_t wanted = 32;
      if (execute.length && *execute.length > wanted) {
        wanted = *execute.length;
      }
      if (wanted > kMaxBufferSize) {
        return line.Fail("length " + std::to_string(*execute.length) + " without size=",
                         "the buffer defaults to length bytes, at most 65536; give size=N");
      }
      execute.size = static_cast<uint32_t>(wanted);
    }
    if (execute.data.size() > execute.size) {
      return line.Fail(std::to_string(execute.data.size()) + " bytes of data=",
                       "the buffer holds " + std::to_string(execute.size) +
                           " bytes; shorten data= or raise size=");
    }
    if (!execute.buffer && (size_given || data_given)) {
      return line.Fail("buffer=null with size= or data=",
                       "a null Buffer has no size or contents; drop one of them");
    }
    return Push(std::move(execute));
  }

  std::optional<Failure> Unsupported(const LineParser &line) {
    UnsupportedAction action;
    const std::string_view keyword = line.tokens()[0];
    action.member = keyword == "arp-device"    ? Member::kArpDevice
                    : keyword == "get-arp-map" ? Member::kGetArpMap
                                               : Member::kNotify;
    Options options;
    if (auto failure = SplitOptions(line, 1, {"this"}, {}, {},
                                    std::string(keyword) + " takes this=null|other", options)) {
      return failure;
    }
    for (const auto &[key, value] : options.items) {
      if (auto failure = ParseThis(line, value, action.self)) {
        return failure;
      }
    }
    return Push(action);
  }

  std::string_view file_;
  Scenario scenario_;
  unsigned boot_line_ = 0;
  unsigned current_line_ = 0;
  unsigned ee1004_line_ = 0;  // the first ee1004, which claims the page-select addresses
  std::map<uint8_t, unsigned> device_lines_;
};

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r", i);
    if (start == std::string_view::npos) {
      break;
    }
    size_t end = text.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    tokens.push_back(text.substr(start, end - start));
    i = end;
  }
  return tokens;
}

}  // namespace

std::optional<uint64_t> ParseNumber(std::string_view token) {
  unsigned base = 10;
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    base = 16;
    token.remove_prefix(2);
  }
  if (token.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : token) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (value > (UINT64_MAX - digit) / base) {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return value;
}

ParseResult ParseScenario(std::string_view text, std::string_view file_name) {
  // Editors on some systems start a UTF-8 file with a byte order mark; it is not a token.
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  Parser parser(file_name);
  unsigned number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    ++number;
    std::string_view raw = text.substr(start, end - start);
    if (const size_t hash = raw.find('#'); hash != std::string_view::npos) {
      raw = raw.substr(0, hash);
    }
    const std::string_view trimmed = Trim(raw);
    if (!trimmed.empty()) {
      LineParser line(file_name, number, trimmed, Split(trimmed));
      if (std::optional<Failure> failure = parser.Line(line)) {
        return {std::nullopt, std::move(failure->message)};
      }
    }
    if (end == text.size()) {
      break;
    }
    start = end + 1;
  }
  return {parser.Take(), {}};
}

}  // namespace kbolt::cli
