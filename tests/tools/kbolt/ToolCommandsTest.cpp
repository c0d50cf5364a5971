// The i2cset and i2cdump habits beyond one plain transfer (read-merge-write, read back,
// both SPD pages), the tool commands' --json and --fault, and where --vcd - puts things.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "KboltBinary.h"

namespace kbolt::testing {
namespace {

TEST(KboltSet, MaskMergesAndReadBackCompares) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      // The SPD's byte 0x10 is 0x00: only the low nibble of 0x5a goes in.
      {{"set", "-r", "-m", "0x0f", "0x50", "0x10", "0x5a"},
       0,
       "0x0a written, read back the same\n",
       ""},
      // A word mask keeps the other byte of register 2 (0x5005 as a word read shows 0x0550).
      {{"set", "-r", "-m", "0x00ff", "0x18", "2", "0x1234", "w"},
       0,
       "0x5034 written, read back the same\n",
       ""},
      {{"set", "-r", "0x18", "2", "0x0560", "wp"}, 0, "0x0560 written, read back the same\n", ""},
      // The page select takes the write and keeps nothing: the read back says so.
      {{"set", "-r", "0x36", "5", "0x5a"}, 1, "", "Error: wrote 0x5a, read back 0xff\n"},
      // Nothing answers at 0x2a: the mask's read fails before anything is written.
      {{"set", "-m", "1", "0x2a", "0", "1"}, 1, "", "Error: Read failed: EFI_DEVICE_ERROR\n"},
  };
  for (const Case &c : cases) {
    const Outcome run = RunKbolt(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[4] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[4];
    EXPECT_EQ(run.err, c.err) << c.args[4];
  }
}

// The block process call's sent bytes and reply share 32: the block device answers the 17
// bytes reversed, which leaves no room, and the failure says where to look.
TEST(KboltCall, ABlockReplyThatDoesNotFitIsExplained) {
  std::vector<std::string> args = {"call", "0x10", "1"};
  for (int i = 1; i <= 17; ++i) {
    args.push_back(std::to_string(i));
  }
  args.push_back("s");
  const Outcome run = RunKbolt(args);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Error: Process call failed: EFI_DEVICE_ERROR: no acknowledge, or a reply longer than "
            "the 15 bytes that 17 sent leave (sent and reply share 32)\n");
  args.erase(args.begin() + 3 + 15, args.end() - 1);  // 15 bytes sent, 15 answered
  EXPECT_EQ(RunKbolt(args).exit_code, 0);
}

// --page all is the two pages one after the other, with three-digit row labels.
TEST(KboltDump, BothPagesAreOneTable) {
  const Outcome all = RunKbolt({"dump", "0x51", "--page", "all"});
  const Outcome page0 = RunKbolt({"dump", "0x51", "--page", "0"});
  const Outcome page1 = RunKbolt({"dump", "0x51", "--page", "1"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  auto rows = [](const std::string &table, const std::string &label_prefix) {
    std::string joined;
    size_t start = table.find('\n') + 1;
    while (start < table.size()) {
      const size_t end = table.find('\n', start);
      joined += label_prefix + table.substr(start, end - start + 1);
      start = end + 1;
    }
    return joined;
  };
  const std::string expected = rows(page0.out, "0") + rows(page1.out, "1");
  EXPECT_EQ(all.out.substr(all.out.find('\n') + 1), expected);
  EXPECT_TRUE(all.out.starts_with("      0  1  2")) << all.out;
}

// --json prints what kbolt run --json prints for the same calls, without scenario lines.
TEST(KboltTools, JsonIsTheRunsEvents) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  const Outcome board = RunKbolt({"board"});
  WriteText(directory + "/same.kb",
            board.out + "boot\nexecute EfiSmbusReadWord 0x18 5 pec=1 length=2\n");
  const Outcome run = RunKbolt({"run", "same.kb", "--json"}, directory);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Outcome get = RunKbolt({"get", "0x18", "5", "wp", "--json"});
  ASSERT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(get.out, std::regex_replace(run.out, std::regex(",\"line\":[0-9]+"), ""));
  EXPECT_EQ(get.err, "");
}

// --fault arms the scenario's faults on the default board, after the boot.
TEST(KboltTools, FaultOptionArmsAControllerFault) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{"get", "0x18", "5", "--fault", "device-error"},
       1,
       "Error: Read failed: EFI_DEVICE_ERROR\n"},
      {{"get", "0x18", "5", "--fault=crc-error", "count=1"},
       1,
       "Error: Read failed: EFI_CRC_ERROR\n"},
      // count=0 disarms, as in a scenario.
      {{"get", "0x18", "5", "--fault", "device-error", "count=0"}, 0, ""},
      {{"get", "0x50", "0", "i", "4", "--fault", "byte-timeout", "value=2"},
       1,
       "Error: Read failed: EFI_TIMEOUT\n"},
  };
  for (const Case &c : cases) {
    const Outcome run = RunKbolt(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[4] << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.args[4];
  }
}

// --vcd - is standard output; what the command prints moves to standard error.
TEST(KboltWaveform, DashIsStandardOutput) {
  const Outcome get = RunKbolt({"get", "0x18", "5", "w", "--vcd", "-"});
  ASSERT_EQ(get.exit_code, 0) << get.err;
  EXPECT_TRUE(get.out.starts_with("$version")) << get.out.substr(0, 80);
  EXPECT_EQ(get.err, "0x8402\n");
  const Outcome run =
      RunKbolt({"run", std::string(KBOLT_EXAMPLES_DIR) + "/word.kb", "--json", "--vcd=-"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("$version"));
  EXPECT_TRUE(run.err.starts_with("{\"event\":")) << run.err;
}

TEST(KboltDemo, SaysWhatItTakes) {
  const Outcome help = RunKbolt({"demo", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: kbolt demo [--vcd OUT.vcd]\n")) << help.out;
  const Outcome json = RunKbolt({"demo", "--json"});
  EXPECT_EQ(json.exit_code, 2);
  EXPECT_EQ(json.err,
            "kbolt demo: no --json: the tour is written for people; kbolt run FILE --json and "
            "the tool commands' --json write the events as JSON lines\n");
}

}  // namespace
}  // namespace kbolt::testing
