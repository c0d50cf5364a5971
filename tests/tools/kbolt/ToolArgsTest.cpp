// The tool commands' command lines as users type them: the option forms getopt_long gives
// (combined flags, --name=value, --), the one rule for repeated options, the reserved
// addresses, and the i2cset options. Parsed in one process, one after another, as the
// shell does.
#include <gtest/gtest.h>

#include <functional>

#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {
namespace {

// Returns the refusal text, or nothing when the words were accepted. The words start at the tool
// command's name, with no program name before it.
std::optional<std::string> Parse(const std::vector<std::string> &args, ToolCommand &command) {
  // Clears what an earlier parse left in the caller's object, so a check never passes on an old
  // mask, value list or fault.
  command = ToolCommand{};
  return ParseToolCommand(args, command);
}

// Each case pairs the words with a check of the fields its form affects, so a field the case is
// not about can change without breaking it.
TEST(ToolArgs, AcceptsTheOptionFormsOfGetoptLong) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const ToolCommand &)> holds;
  };
  // In "get -ya 0 0 0x50" the joined flags act separately: y takes the first 0 as the bus, a
  // admits the reserved address 0, and 0x50 is left as the command. Two --fault options are
  // accepted here because their kinds differ; the same kind twice is refused in the next test.
  const Case cases[] = {
      {{"get", "--vcd=x.vcd", "0x18", "5"},
       [](const ToolCommand &c) {
         // The value joined by = uses up no further word, so 0x18 is still the address and 5 the
         // command.
         return c.vcd == "x.vcd" && c.address == 0x18 && c.command == 5;
       }},
      {{"get", "0x18", "5", "--vcd", "-"}, [](const ToolCommand &c) { return c.vcd == "-"; }},
      {{"get", "-ya", "0", "0", "0x50"},
       [](const ToolCommand &c) { return c.all_addresses && c.address == 0 && c.command == 0x50; }},
      {{"get", "--", "0x18", "5"}, [](const ToolCommand &c) { return c.address == 0x18; }},
      {{"dump", "0x50", "--page=all"}, [](const ToolCommand &c) { return c.all_pages && !c.page; }},
      {{"dump", "-r0x40-0x4f", "0x50"},
       [](const ToolCommand &c) { return c.first == 0x40 && c.last == 0x4f; }},
      {{"set", "-rm", "0x0f", "0x50", "0x10", "0x5a"},
       [](const ToolCommand &c) {
         // In -rm, r takes no value and m takes the next word, 0x0f. That leaves 0x50 as the
         // address, 0x10 as the command and 0x5a as the single value.
         return c.read_back && c.mask == 0x0f && c.values == std::vector<uint16_t>{0x5a};
       }},
      {{"set", "-m0xff00", "0x18", "2", "0x1234", "w"},
       [](const ToolCommand &c) { return c.mask == 0xff00 && c.mode.kind == 'w'; }},
      {{"get", "0x18", "5", "--fault", "byte-timeout", "value=1", "count=2", "--json"},
       [](const ToolCommand &c) {
         // value=1 and count=2 are words of their own but belong to the fault before them, and
         // --json ends that run. The size is tested first because it guards the index into faults.
         return c.json && c.faults.size() == 1 && c.faults[0].kind == FaultKind::kByteTimeout &&
                c.faults[0].value == 1 && c.faults[0].count == 2 && c.command == 5;
       }},
      {{"get", "--fault=busy", "--fault", "hang", "0x18"},
       [](const ToolCommand &c) { return c.faults.size() == 2 && c.mode.kind == 'r'; }},
      {{"get", "-a", "0x78", "0"}, [](const ToolCommand &c) { return c.address == 0x78; }},
      // An address in hex, or a decimal one not followed by one in hex, is an address.
      {{"get", "0x03", "0x50"},
       [](const ToolCommand &c) { return c.address == 0x03 && c.command == 0x50; }},
      {{"get", "24", "5", "w"}, [](const ToolCommand &c) { return c.address == 24; }},
      {{"get", "0x77"}, [](const ToolCommand &c) { return c.address == 0x77; }},
      {{"call", "0x10", "1", "1", "2", "3", "s"},
       [](const ToolCommand &c) { return c.values.size() == 3 && c.mode.kind == 's'; }},
  };
  for (const Case &c : cases) {
    ToolCommand command;
    // A parse that left state behind would show up here as a failure in a later case that passes
    // when run alone.
    const auto problem = Parse(c.args, command);
    // The message is built only when the expectation fails, so *problem is read only when there is
    // one. Each case needs at least two words, because args[1] labels it.
    EXPECT_FALSE(problem) << c.args[1] << ": " << *problem;
    // This runs even after a refusal, so a check must cope with a command that was only partly
    // filled in.
    EXPECT_TRUE(c.holds(command)) << c.args[0] << " " << c.args[1];
  }
}

// The whole text is compared, so rewording a refusal in the parser means changing it here too.
TEST(ToolArgs, RefusesWithOneLineThatSaysWhatToType) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Several cases depend on words that come later. A trailing -y turns the first argument into the
  // bus, and a mask's limit follows the mode: 0x100 is too big for a byte, while 0xff00 passes
  // above with w. Where two refusals could fit, the case fixes which one wins: "set 0 0x50 0x10"
  // is reported as a reserved address because 0 lies in 0x00-0x02, but 3 does not, so "get 3 0x50"
  // is told that it names a bus. In the call case the first 1 is the command, which leaves 32
  // bytes, one over the limit.
  const Case cases[] = {
      // -y at the end still makes the first argument the bus, and says so.
      {{"get", "0x18", "5", "w", "-y"},
       "kbolt get: no I2CBUS 0x18: -y makes the first argument I2CBUS, as in i2c-tools; give -y "
       "0 ADDRESS ..., or leave out -y and the bus"},
      // The bus number taken as the address lands on a reserved one.
      {{"set", "0", "0x50", "0x10"},
       "kbolt set: address 0x00 is reserved (0x00-0x02 and 0x78-0x7F): add -a to use it; if 0 "
       "is I2CBUS, as i2c-tools takes it first, add -y (kbolt set -y 0 0x50 0x10)"},
      {{"get", "0x7f"},
       "kbolt get: address 0x7F is reserved (0x00-0x02 and 0x78-0x7F): add -a to use it"},
      {{"get", "0x78"},
       "kbolt get: address 0x78 is reserved (0x00-0x02 and 0x78-0x7F): add -a to use it"},
      // A first argument that names a bus, as i2c-tools takes it first, is refused rather
      // than read as an address.
      {{"get", "3", "0x50"},
       "kbolt get: 3 names a bus, which i2c-tools takes first: add -y to give it so (kbolt get "
       "-y 3 0x50); kbolt detect -l lists the buses (the simulated board's one: i2c-0); if 3 "
       "is the address, write it in hex (0x03)"},
      {{"dump", "i2c-9", "0x50"},
       "kbolt dump: i2c-9 names a bus, which i2c-tools takes first: add -y to give it so (kbolt "
       "dump -y i2c-9 0x50); kbolt detect -l lists the buses (the simulated board's one: "
       "i2c-0)"},
      {{"dump", "-y", "0", "2"},
       "kbolt dump: address 0x02 is reserved (0x00-0x02 and 0x78-0x7F): add -a to use it"},
      // A value given twice is refused, whichever option carries it.
      {{"dump", "0x50", "-r", "0x40-0x4f", "-r", "0x50-0x5f"},
       "kbolt dump: -r given twice: give one range"},
      {{"dump", "0x50", "--page", "0", "--page=1"},
       "kbolt dump: --page given twice: give one page"},
      {{"get", "0x18", "--vcd", "a", "--vcd=b"},
       "kbolt get: --vcd given twice: give one waveform file"},
      // Digits too many for any number are out of range, not a bad number.
      {{"get", "99999999999999999999999", "0"},
       "kbolt get: address 99999999999999999999999 out of range: a device address is 7 bits, "
       "0x00-0x7F"},
      {{"get", "0x50", "0x10000000000000000"},
       "kbolt get: command 0x10000000000000000 out of range: a byte is 0-255 (0x00-0xFF)"},
      {{"get", "-y", "0", "0x50", "0", "--hardware", "linux", "--hardware", "model"},
       "kbolt get: --hardware given twice: give model or linux once"},
      {{"set", "-m", "1", "-m", "2", "0x50", "0", "1"}, "kbolt set: -m given twice: give one mask"},
      {{"get", "0x18", "--fault", "busy", "--fault", "busy", "count=2"},
       "kbolt get: --fault busy given twice: give each kind once"},
      {{"get", "0x18", "--fault", "nope"},
       "kbolt get: --fault: unknown fault \"nope\" in \"fault nope\": a fault is bus-error, "
       "device-error, crc-error, busy, in-use, hang, byte-timeout or block-count"},
      {{"set", "-m", "0x0f", "0x10", "1", "2", "3", "s"},
       "kbolt set: -m goes with modes b and w: a send byte or a block write has no register to "
       "read"},
      {{"set", "-m", "0x100", "0x50", "0", "1"},
       "kbolt set: mask 0x0100 out of range for mode b: a byte is 0-255 (0x00-0xFF)"},
      {{"call", "0x10", "1",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
        "10",   "11",   "12", "13", "14", "15", "16", "17", "18", "19", "20", "21",
        "22",   "23",   "24", "25", "26", "27", "28", "29", "30", "31", "32", "s"},
       "kbolt call: a block process call sends 1-31 bytes, 32 given: the bytes sent and the reply "
       "share 32"},
      {{"get", "0x18", "--json=1"},
       "kbolt get: --json takes no value; kbolt get --help shows the usage"},
      {{"get", "0x18", "--vcd"},
       "kbolt get: --vcd needs the file to write the waveform to; kbolt get --help shows the "
       "usage"},
      {{"get", "-yz", "0", "0x18"},
       "kbolt get: unknown option -z; kbolt get --help shows the usage"},
      {{"get", "0x18", "--page", "1"},
       "kbolt get: unknown option --page; kbolt get --help shows the usage"},
      {{"dump", "0x50", "w", "--page", "all"},
       "kbolt dump: --page all reads both pages byte by byte: give mode b or i"},
      {{"dump", "0x50", "--page", "all", "-r", "0-0x0f"},
       "kbolt dump: --page all dumps all 512 bytes: for part of them give --page 0 or 1 with -r"},
  };
  for (const Case &c : cases) {
    ToolCommand command;
    const auto problem = Parse(c.args, command);
    // Stops the test when the words were accepted, since the next line reads *problem. The
    // expected message identifies the case.
    ASSERT_TRUE(problem) << c.message;
    // A wrong text does not stop the loop, so one run shows each message that differs.
    EXPECT_EQ(*problem, c.message);
  }
}

}  // namespace
}  // namespace kbolt::cli
