// kbolt capture: what it reads, what it leaves, and the board it writes answering as the
// captured one did; the registers device it writes for a kind it cannot tell; run --board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostPlatform/Hardware/RegisterFileDevice.h"
#include "KboltBinary.h"
#include "Protocol/SmbusHc.h"
#include "tools/kbolt/BoardCapture.h"
#include "tools/kbolt/RunFiles.h"
#include "tools/kbolt/Runner.h"

namespace kbolt::testing {
namespace {

using cli::ExecuteAction;

// Keeps the bus phases, to see what the capture put on the wire.
class BusLog final : public cli::EventSink {
 public:
  void Emit(const cli::Event &event) override {
    if (const auto *bus = std::get_if<hw::BusEvent>(&event)) {
      phases.push_back(*bus);
    }
  }
  std::vector<hw::BusEvent> phases;
};

cli::BoardSetup DefaultBoard() {
  return cli::LoadBoard(std::nullopt, std::cerr)->setup;
}

ExecuteAction Send(unsigned address, uint8_t byte) {
  ExecuteAction action;
  action.operation = EfiSmbusSendByte;
  action.address = address;
  action.length = 1;
  action.data = {byte};
  return action;
}

uint64_t ReceiveStatus(cli::Runner &runner, unsigned address) {
  ExecuteAction action;
  action.operation = EfiSmbusReceiveByte;
  action.address = address;
  action.length = 1;
  return runner.Execute(action).status;
}

// Every transaction the capture makes writes at most one byte after the address: a command
// (a memory's pointer, which changes no contents) or the page select's ignored byte. Any
// data write would show as a second byte. The page select is put back as found.
TEST(KboltCapture, WritesNoDeviceAndLeavesThePageAsFound) {
  BusLog log;
  cli::Runner runner(DefaultBoard(), log, cli::RunOptions{true});
  ASSERT_EQ(runner.Boot(), 0u);
  log.phases.clear();
  const cli::CapturedBoard board = cli::CaptureBoard(runner);
  ASSERT_TRUE(board.problem.empty()) << board.problem;
  unsigned written = 0, transactions = 0, page_selects = 0;
  uint8_t address = 0;
  for (const hw::BusEvent &phase : log.phases) {
    if (phase.kind == hw::BusEventKind::kStart || phase.kind == hw::BusEventKind::kRepeatedStart) {
      address = phase.byte;
      written = 0;
      ++transactions;
      page_selects += address == (0x37 << 1) ? 1 : 0;  // written to, not probed
    } else if (phase.kind == hw::BusEventKind::kWrite) {
      ++written;
      EXPECT_LE(written, 1u) << "a data write to " << (address >> 1);
    }
  }
  EXPECT_GT(transactions, 2000u);
  EXPECT_EQ(page_selects, 1u);  // page 1 selected once
  EXPECT_EQ(ReceiveStatus(runner, 0x36), 0u) << "page 0 is selected again";
}

// Found on page 1, the capture cannot know it can put the page back: it selects nothing,
// says so, and takes the 256 bytes in view.
TEST(KboltCapture, APageItCannotPutBackIsLeftAlone) {
  BusLog log;
  cli::Runner runner(DefaultBoard(), log);
  ASSERT_EQ(runner.Boot(), 0u);
  ASSERT_EQ(runner.Execute(Send(0x37, 0)).status, 0u);
  const cli::CapturedBoard board = cli::CaptureBoard(runner);
  EXPECT_NE(ReceiveStatus(runner, 0x36), 0u) << "still page 1";
  const std::string text = cli::WriteBoardFile(board, {});
  EXPECT_NE(text.find("a DDR4 SPD left on page 1 looks the same"), std::string::npos) << text;
  EXPECT_NE(text.find("device eeprom 0x50 size=256 data=hex:"), std::string::npos) << text;
  EXPECT_EQ(text.find("ee1004"), std::string::npos) << text;
}

// The board written from the default board answers every tool command as that board does:
// both SPD pages, the sensor's words (high byte first) and bytes, the block device.
TEST(KboltCapture, TheCapturedBoardAnswersAsTheBoardDid) {
  ScratchDirectory dir;
  const std::string board = dir.path() + "/board.kb";
  const Outcome capture = RunKbolt({"capture", "-o", board});
  ASSERT_EQ(capture.exit_code, 0) << capture.err;
  const std::string text = ReadText(board);
  EXPECT_EQ(text.rfind("# kbolt capture of the simulated board (default), ", 0), 0u) << text;
  EXPECT_NE(text.find(", kbolt "), std::string::npos) << text;
  EXPECT_NE(text.find("device ee1004 0x50 "), std::string::npos);
  EXPECT_NE(text.find("device registers 0x18 "), std::string::npos);
  EXPECT_NE(text.find("# 0x18: kind not told"), std::string::npos);
  const std::vector<std::vector<std::string>> commands = {
      {"detect", "-y", "0"},           {"dump", "0x50", "--page", "all"},
      {"dump", "0x51", "--page", "1"}, {"dump", "0x18", "w"},
      {"dump", "0x18", "b"},           {"get", "0x18"},
      {"get", "0x10", "1", "s"},       {"dump", "0x10", "w", "-r", "0-15"},
      {"get", "0x18", "5", "w"},       {"set", "-r", "0x50", "0x10", "0x5a"},
  };
  for (std::vector<std::string> args : commands) {
    const Outcome before = RunKbolt(args);
    args.push_back("--board");
    args.push_back(board);
    const Outcome after = RunKbolt(args);
    EXPECT_EQ(after.exit_code, before.exit_code) << args[0] << " " << args[1];
    EXPECT_EQ(after.out, before.out) << args[0] << " " << args[1];
  }
}

TEST(KboltCapture, RefusesWhatItCannotDo) {
  ScratchDirectory dir;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"capture", "-f"}, "-f needs --hardware linux"},
      {{"capture", "1"}, "the simulated board has one bus, 0"},
      {{"capture", "-o", dir.path() + "/no/such/dir.kb"}, "cannot write"},
      {{"capture", "--board", "x.kb", "--hardware", "linux"}, "give one of them"},
      {{"capture", "-o", "a", "-o", "b"}, "given twice"},
  };
  for (const Case &c : cases) {
    const Outcome run = RunKbolt(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.args[1];
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

// A registers device answers the reads it holds and nothing else; writes are dropped.
TEST(KboltRegistersDevice, AnswersWhatWasReadAndNothingElse) {
  ScratchDirectory dir;
  const std::string board = dir.path() + "/board.kb";
  WriteText(board, "device registers 0x2a receive=0x11 read=5:hex:02841c byte=5:0x84 read=6:1,2\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {{"get", "0x2a"}, 0, "0x11\n"},
      {{"get", "0x2a", "5"}, 0, "0x84\n"},         // its own one-byte answer
      {{"get", "0x2a", "5", "w"}, 0, "0x8402\n"},  // the stream, low byte first
      {{"get", "0x2a", "5", "s"}, 0, "0x84 0x1c\n"},
      {{"get", "0x2a", "6"}, 0, "0x01\n"},
      {{"get", "0x2a", "7"}, 1, ""},             // never read: not acknowledged
      {{"set", "-r", "0x2a", "6", "9"}, 1, ""},  // the write dropped
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--board");
    args.push_back(board);
    const Outcome run = RunKbolt(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[1] << " " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[2];
  }
}

TEST(KboltRegistersDevice, BadLinesNameTheToken) {
  ScratchDirectory dir;
  const std::string file = dir.path() + "/bad.kb";
  const std::pair<std::string, std::string> cases[] = {
      {"device registers 0x20 read=5", "read \"5\" without a command"},
      {"device registers 0x20 read=5:hex:" + std::string(68, '0'), "a read answers at most 33"},
      {"device registers 0x20 read=5:1 read=5:2", "second read for command 0x05"},
      {"device registers 0x20 byte=5:0x100", "byte"},
      {"device registers 0x20 receive=300", "receive"},
  };
  for (const auto &[line, message] : cases) {
    WriteText(file, line + "\nboot\n");
    const Outcome run = RunKbolt({"run", file});
    EXPECT_EQ(run.exit_code, 2) << line;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// run --board: the board file builds the board and its faults are armed after the boot;
// a scenario that describes a board of its own is refused.
TEST(KboltRunBoard, TheBoardFileIsTheBoard) {
  ScratchDirectory dir;
  const std::string board = dir.path() + "/board.kb";
  const std::string scenario = dir.path() + "/s.kb";
  WriteText(board, "device eeprom 0x52 data=7\nfault device-error\n");
  WriteText(scenario,
            "boot\nexecute EfiSmbusReadByte 0x52 0 length=1\n"
            "execute EfiSmbusReadByte 0x52 0 length=1\n");
  const Outcome run = RunKbolt({"run", scenario, "--board", board, "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("\"status\":\"EFI_DEVICE_ERROR\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"status\":\"EFI_SUCCESS\",\"length\":1,\"length_in\":1,\"buffer\":[7,"),
            std::string::npos)
      << run.out;
  WriteText(scenario, "device eeprom 0x50\nboot\n");
  const Outcome own = RunKbolt({"run", scenario, "--board", board});
  EXPECT_EQ(own.exit_code, 2);
  EXPECT_NE(own.err.find("describes its own board (device lines)"), std::string::npos) << own.err;
  EXPECT_EQ(own.out, "");
}

}  // namespace
}  // namespace kbolt::testing
