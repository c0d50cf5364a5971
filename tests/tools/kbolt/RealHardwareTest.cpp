// What kbolt --hardware linux decides before it touches anything: which scenario lines
// real hardware refuses, and which transfers count as data writes to an SPD.
#include <gtest/gtest.h>

#include "HostPlatform/Linux/LinuxSystem.h"
#include "KboltBinary.h"
#include "Protocol/SmbusHc.h"
#include "tools/kbolt/RealHardware.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli {
namespace {

// The refusal comes from ParseScenario itself, chosen by its target argument, so these checks need
// no Runner and no hardware. The accepted rows mix topology, debug-hob, tsc-table, var, absent and
// state lines with boot.
TEST(RealHardwareScenario, RefusesTheSimulatedBoardsLinesAndKeepsTheFirmwareLines) {
  struct Case {
    const char *text;
    const char *error;  // empty: parses
  };
  const Case cases[] = {
      {"topology rev=1 present=1,0,0,0 segment=0,0,0,0 bus=0,0,0,0\ndebug-hob 0x80000042\n"
       "tsc-table 2000000000\nboot\n",
       ""},
      {"var EFIDebug 00008000\nabsent smm-base2\nboot\nstate\n", ""},
      {"boot\ndevice eeprom 0x50\n", "f.kb:2: device line on real hardware"},
      {"io-base 0xEFA1\nboot\n", "f.kb:1: io-base line on real hardware"},
      {"tsc 2000000000\nboot\n", "f.kb:1: tsc line on real hardware"},
      {"boot\nfault bus-error\n", "f.kb:2: fault line on real hardware"},
  };
  for (const Case &c : cases) {
    const ParseResult parsed = ParseScenario(c.text, "f.kb", ScenarioTarget::kRealHardware);
    if (*c.error == '\0') {
      EXPECT_TRUE(parsed.scenario.has_value()) << c.text << parsed.error;
    } else {
      // With a start position of 0, rfind matches only at the beginning, so the message must open
      // with the file name, line number and reason. A device line after boot, for example, has to
      // be reported as f.kb:2.
      EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
      EXPECT_NE(parsed.error.find("run with --hardware model"), std::string::npos);
    }
  }
  // The same lines are the model's to run.
  EXPECT_TRUE(ParseScenario("device eeprom 0x50\nboot\n", "f.kb").scenario.has_value());
}

// The refused rows use addresses from 0x50 to 0x57, and the 0x4f and 0x58 rows pin both edges of
// that range. Process calls are refused along with plain writes because they send data bytes
// before they read the reply.
TEST(RealHardwareScenario, DataWritesToSpdAddressesAreRefusedWithoutForce) {
  struct Case {
    const char *text;
    bool refused;
  };
  const Case cases[] = {
      {"boot\nexecute EfiSmbusWriteByte 0x50 0 length=1 data=1\n", true},
      {"boot\nexecute EfiSmbusWriteWord 0x57 0 length=2 data=1,2\n", true},
      {"boot\nexecute EfiSmbusWriteBlock 0x54 0 length=1 data=1\n", true},
      {"boot\nexecute EfiSmbusProcessCall 0x52 0 length=2 data=1,2\n", true},
      {"boot\nexecute EfiSmbusBWBRProcessCall 0x53 0 length=1 data=1\n", true},
      // Reads, the address pointer (send byte), the EE1004 page selects and the next address.
      {"boot\nexecute EfiSmbusReadByte 0x50 0 length=1\nexecute EfiSmbusSendByte 0x50 0 length=1\n",
       false},
      {"boot\nexecute EfiSmbusQuickWrite 0x51 0\nexecute EfiSmbusSendByte 0x36 0 length=1\n",
       false},
      {"boot\nexecute EfiSmbusWriteByte 0x37 0 length=1 data=0\n", false},
      {"boot\nexecute EfiSmbusWriteByte 0x58 0 length=1 data=1\n", false},
      {"boot\nexecute EfiSmbusWriteByte 0x4f 0 length=1 data=1\n", false},
  };
  for (const Case &c : cases) {
    const ParseResult parsed = ParseScenario(c.text, "f.kb", ScenarioTarget::kRealHardware);
    // All rows must parse, since the SPD rule is a separate check over the parsed actions. The
    // assertion also guards the dereference on the next line.
    ASSERT_TRUE(parsed.scenario.has_value()) << parsed.error;
    EXPECT_EQ(SpdWriteRefusal(parsed.scenario->actions).has_value(), c.refused) << c.text;
  }
}

// One command is changed step by step, so the order matters: values set early stay in place for
// the later call, dump and set checks.
TEST(RealHardwareTool, SetAndCallOnAnSpdAddressAreDataWrites) {
  ToolCommand command;
  command.address = 0x50;
  command.tool = Tool::kSet;
  EXPECT_FALSE(SpdWriteRefusal(command).has_value());  // no VALUE: a send byte
  command.values = {1};
  EXPECT_TRUE(SpdWriteRefusal(command).has_value());
  command.tool = Tool::kCall;
  EXPECT_TRUE(SpdWriteRefusal(command).has_value());
  command.tool = Tool::kDump;
  command.page = 1;  // selects the page at 0x37, then reads
  EXPECT_FALSE(SpdWriteRefusal(command).has_value());
  command.tool = Tool::kSet;
  // The value 1 is still set here, so this is a set with data like the refused one at 0x50, and
  // the address alone changes the answer.
  command.address = 0x36;
  EXPECT_FALSE(SpdWriteRefusal(command).has_value());
}

// Addresses 0x30 to 0x35 are refused for anything that puts a write on the bus. A get with a
// command counts, because SMBus sends the command byte in a write phase before reading; a receive
// byte has no such phase.
TEST(RealHardwareTool, Ee1004WriteProtectionAddressesAreReachedOnlyForReading) {
  struct Case {
    const char *name;
    ToolCommand command;
    bool refused;
  };
  auto make = [](Tool tool, uint8_t address, char mode = 'b') {
    ToolCommand command;
    command.tool = tool;
    command.address = address;
    command.mode.kind = mode;
    return command;
  };
  ToolCommand quick = make(Tool::kDetect, 0);
  quick.probe = ProbeMethod::kQuickWrite;
  ToolCommand quick_above = quick;
  // Starting at 0x36 skips 0x30 to 0x35, so the same quick-write probe is accepted. Without this
  // line the scan covers them and is refused.
  quick_above.first = 0x36;
  const Case cases[] = {
      {"set 0x31 (set write protection)", make(Tool::kSet, 0x31), true},
      {"set 0x33 (clear it)", make(Tool::kSet, 0x33), true},
      {"get 0x30 with a command", make(Tool::kGet, 0x30), true},
      {"dump 0x35", make(Tool::kDump, 0x35), true},
      {"call 0x34", make(Tool::kCall, 0x34), true},
      {"get 0x31 as a receive byte (reads the protection status)", make(Tool::kGet, 0x31, 'r'),
       false},
      {"set 0x36 (the page select)", make(Tool::kSet, 0x36), false},
      {"detect, reading 0x30-0x37", make(Tool::kDetect, 0), false},
      {"detect -q over 0x30-0x35", quick, true},
      {"detect -q from 0x36", quick_above, false},
  };
  for (const Case &c : cases) {
    const auto refusal = SpdWriteRefusal(c.command);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
    if (refusal) {
      // Matching the text shows that the write-protection rule caused the refusal, not the SPD
      // data rule.
      EXPECT_NE(refusal->find("EE1004 write-protection commands"), std::string::npos) << c.name;
    }
  }
  // The scenario overload must follow the same rule. A quick command carries only the address and
  // its direction bit, so a quick read of 0x30 passes while a quick write to 0x33 is refused,
  // though neither has data.
  const ParseResult parsed = ParseScenario(
      "boot\nexecute EfiSmbusReceiveByte 0x31 0 length=1\nexecute EfiSmbusQuickRead 0x30 0\n",
      "f.kb", ScenarioTarget::kRealHardware);
  ASSERT_TRUE(parsed.scenario.has_value());
  EXPECT_FALSE(SpdWriteRefusal(parsed.scenario->actions).has_value());
  const ParseResult writes = ParseScenario("boot\nexecute EfiSmbusQuickWrite 0x33 0\n", "f.kb",
                                           ScenarioTarget::kRealHardware);
  ASSERT_TRUE(writes.scenario.has_value());
  EXPECT_TRUE(SpdWriteRefusal(writes.scenario->actions).has_value());
}

// The one-line refusal on a machine without the controller, as a user meets it; a machine
// that has one (a developer's board) gives another refusal or a question, so it skips.
TEST(RealHardwareTool, RefusesInOneLineOnAMachineWithoutTheController) {
  if (!linuxhw::FindPciClass(linuxhw::kSysfsPciDevices, linuxhw::kSmbusClass).empty()) {
    // GTEST_SKIP returns from the test body, so kbolt is never started on a machine where it could
    // reach a real bus.
    GTEST_SKIP() << "this machine has an SMBus host controller";
  }
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"detect", "-y", "0", "--hardware", "linux"},
        std::vector<std::string>{"detect", "-F", "--hardware", "linux"},
        std::vector<std::string>{"run", KBOLT_EXAMPLES_DIR "/qemu/edid.kb", "--hardware",
                                 "linux"}}) {
    const testing::Outcome run = testing::RunKbolt(args);
    EXPECT_EQ(run.exit_code, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    // The whole of stderr is compared, so an extra line or a changed word fails the test.
    EXPECT_EQ(run.err, "kbolt: no SMBus host controller (PCI class 0x0C05) on this machine\n");
  }
}

}  // namespace
}  // namespace kbolt::cli
