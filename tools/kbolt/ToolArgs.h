// The command lines of kbolt's i2c-tools-style commands, parsed into what to do. The shape
// follows i2c-tools where kbolt can do the same thing; where it cannot, the message says
// what kbolt does instead.
//
// I2CBUS: with -y (the i2c-tools habit), the first argument is I2CBUS, as i2cget and
// friends take it; without -y it is left out. The driver's Execute always works on the
// controller of chipset instance 0, so 0 (or i2c-0) is the only bus there is. With
// --hardware linux I2CBUS is the number detect -l lists one of the machine's controllers by.
//
// Numbers are decimal or 0x-hex. A number with a leading zero (010) is refused: i2c-tools
// would read it as octal, and a silent difference would write somewhere else.
//
// Options are read with getopt_long, so they may come anywhere, combined (-ya), as
// --name=value, and -- ends them. An option that takes a value is given once (--fault
// once per kind): a second one is refused rather than silently winning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostPlatform/Linux/LinuxSystem.h"
#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/Scenario.h"

namespace kbolt::cli {

enum class Tool : uint8_t { kDetect, kDump, kGet, kSet, kCall };

// How detect probes an address: i2cdetect's default reads where a quick write could
// change a device's state (0x30-0x37, 0x50-0x5F) and quick-writes elsewhere.
enum class ProbeMethod : uint8_t { kAuto, kQuickWrite, kReceiveByte };

// How a command reaches the device. 'b' byte data, 'w' word data, 'c' receive byte
// (send byte then receive byte for get; consecutive receive bytes for dump), 's' SMBus
// block, 'i' the multi-byte (I2C-style) read; 'r' is get's receive byte with no command
// and set's send byte. `pec` asks the driver for packet error checking.
struct AccessMode {
  char kind = 'b';
  bool pec = false;
};

struct ToolCommand {
  Tool tool = Tool::kDetect;
  uint8_t address = 0;
  uint8_t command = 0;
  AccessMode mode;
  bool mode_given = false;       // MODE was typed (dump says which size it took when not)
  std::vector<uint16_t> values;  // set: the byte, word or block bytes; call: word or bytes
  unsigned length = 32;          // get ... i LENGTH
  unsigned first = 0x03;         // detect's range, dump's -r range
  unsigned last = 0x77;
  bool range_given = false;  // dump -r FIRST-LAST
  ProbeMethod probe = ProbeMethod::kAuto;
  std::optional<unsigned> page;  // dump --page N: EE1004 page select first
  bool all_pages = false;        // dump --page all: both pages as one 512-byte table
  // -a: the reserved addresses 0x00-0x02 and 0x78-0x7F may be used.
  bool all_addresses = false;
  std::optional<uint16_t> mask;  // set -m MASK: only these bits of VALUE are written
  bool read_back = false;        // set -r: read the value back and compare
  // --fault KIND [count=N] [value=N]: armed, in order, before the command's transfers.
  std::vector<FaultAction> faults;
  bool json = false;  // --json: the run's events as JSON lines instead of the view
  std::optional<std::string> board;
  std::optional<std::string> vcd;  // --vcd OUT.vcd: the SCL/SDA waveform of the command
  bool trace = false;
  bool trace_boot = false;
  // --hardware linux: this machine's own controller; -y skips the question asked there
  // first, -f goes past a bound kernel driver and data writes to SPD addresses.
  bool real_hardware = false;
  // --pci: which of the machine's controllers (I2CBUS numbers them too).
  linuxhw::ControllerChoice controller;
  bool yes = false;
  bool force = false;
  bool help = false;     // --help: print the command's help and nothing else
  bool version = false;  // -V, as i2c-tools has it
  // detect -l and -F: the bus list and the functionality table, printed without a boot.
  bool list_buses = false;
  bool functionality = false;
};

bool IsToolName(const std::string &name);
Tool ToolByName(const std::string &name);
const char *ToolName(Tool tool);

// --hardware's value: model (false) or linux (true); the message (without the command's
// prefix) of anything else, or of a second --hardware (`given` marks the first).
std::optional<std::string> ReadHardware(const CommandWord &word, bool &given, bool &real);
// --pci ADDRESS ("0000:00:1f.3" or "00:1f.3"): the controller to drive, whatever I2CBUS
// number it has.
std::optional<std::string> ReadPciOption(const std::string &value,
                                         linuxhw::ControllerChoice &choice);
// I2CBUS as detect -l --hardware linux numbers the controllers ("1", "i2c-1").
std::optional<std::string> ReadBusChoice(const std::string &text,
                                         linuxhw::ControllerChoice &choice);

// Parses args[1..] of a tool command. Returns the one-line message of the first problem.
std::optional<std::string> ParseToolCommand(const std::vector<std::string> &args,
                                            ToolCommand &command);

// The command's synopsis and what it does, for --help and after a usage error.
// Where the help is shown: the command line, or kbolt shell, whose commands run on its one
// machine and leave the session's options to it.
enum class HelpPlace { kCommandLine, kShell };
std::string ToolHelp(Tool tool, HelpPlace place = HelpPlace::kCommandLine);

}  // namespace kbolt::cli
