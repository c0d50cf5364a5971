// kbolt demo: boots the driver on the default board and tours what it offers, with the
// register-level trace of a few transactions. The README's first command runs this.
#include <cstdio>

#include "Protocol/SmbusHc.h"
#include "tools/kbolt/Cli.h"
#include "tools/kbolt/DefaultBoard.h"
#include "tools/kbolt/I2cTools.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/Sinks.h"

namespace kbolt::cli {
namespace {

// Passes events on only while the tour wants them shown.
class GateSink final : public EventSink {
 public:
  explicit GateSink(EventSink &inner) : inner_(inner) {}
  // Events that arrive while the gate is closed are dropped, not queued, so opening it later does
  // not bring them back.
  void Emit(const Event &event) override {
    if (open_) {
      inner_.Emit(event);
    }
  }
  void Finish() override { inner_.Finish(); }
  // Flushes the inner sink before the state changes, in either direction. Text it still held back
  // would otherwise come out below whatever RunDemo prints straight to the stream next.
  void Open(bool open) {
    inner_.Finish();
    open_ = open;
  }

 private:
  EventSink &inner_;
  bool open_ = false;
};

ExecuteAction Op(uint32_t operation, uint8_t address, uint8_t command, uint8_t pec, uint64_t length,
                 std::vector<uint8_t> data = {}) {
  ExecuteAction action;
  action.operation = operation;
  action.address = address;
  action.command = command;
  action.pec = pec;
  action.length = length;
  // size never drops below 32, whatever length says: length 1 gives 32, length 40 gives 40. The
  // word read with a Length of 1 near the end of the tour thus differs from a good one in Length
  // alone.
  action.size = length > 32 ? static_cast<uint32_t>(length) : 32;
  action.data = std::move(data);
  return action;
}

void Heading(std::ostream &out, const char *text) {
  out << "\n== " << text << "\n";
}

}  // namespace

// Each section prints a heading, opens the gate around the calls whose events should show, and
// closes it before printing a result of its own. Only a failed boot makes the demo return
// kExitFailed; the statuses of later calls are shown but do not change the exit code, since the
// last section makes calls that are meant to fail.
int RunDemo(std::ostream &out, std::ostream *waveform) {
  const BoardSetup board = ParseScenario(DefaultBoardText(), "default board").scenario->board;
  HumanSink human(out, true);
  GateSink gate(human);
  Runner runner(board, gate, RunOptions{false, waveform});

  out << "KestrelBolt demo: the real SMM driver, booted on kbolt's default board\n"
         "  0x50 0x51  SPD EEPROMs of two DDR4 modules (EE1004: 512 bytes in two pages, "
         "CRC-checked)\n"
         "  0x18       the modules' thermal sensor, TSE2004-style registers, PEC\n"
         "  0x10       an SMBus block device\n"
         "Every transfer below is a call of the installed EFI_SMBUS_HC_PROTOCOL.Execute.\n";

  Heading(out, "boot: the SMM core calls SmbusImageEntry");
  gate.Open(true);
  const uint64_t boot = runner.Boot();
  // Runs before the boot status is tested and while the gate is open, so the state is reported
  // after a failed boot too.
  runner.State();
  gate.Open(false);
  if (boot != 0) {
    return kExitFailed;
  }

  Heading(out, "kbolt detect: every address probed, as i2cdetect does");
  {
    ToolCommand detect;
    detect.tool = Tool::kDetect;
    // The gate stays closed here, so the events of the probes are dropped and the grid written to
    // out stands alone.
    RunToolCommand(runner, detect, out, out);
  }

  Heading(out, "kbolt dump 0x50 i: the SPD through 32-byte multi-byte reads (i2cdump)");
  std::array<uint8_t, 256> spd{};
  {
    std::string table;
    // Eight reads, at commands 0x00, 0x20 and so on up to 0xE0, fill the 256 bytes of one page.
    for (unsigned command = 0; command < 256; command += 32) {
      const ExecuteEvent r =
          runner.Execute(Op(EfiSmbusReadByte, kSpdAddress0, static_cast<uint8_t>(command), 0, 32));
      // When a read returns no buffer, its 32 bytes keep the initial 0 and appear as such in the
      // table and in the CRC.
      for (unsigned i = 0; r.buffer && i < 32; ++i) {
        spd[command + i] = (*r.buffer)[i];
      }
    }
    std::array<std::optional<uint8_t>, 256> cells;
    for (unsigned i = 0; i < 256; ++i) {
      cells[i] = spd[i];
    }
    out << FormatByteDump(cells);
    const uint16_t crc = SpdCrc16(std::span(spd).first(126));
    // The low byte is stored first, at 126, matching the order in which DefaultSpdImage writes it.
    const uint16_t stored = static_cast<uint16_t>(spd[126] | (spd[127] << 8));
    char line[160];
    std::snprintf(line, sizeof line,
                  "byte 2 = 0x%02x (%s), byte 3 = 0x%02x (%s); CRC of bytes 0-125 = 0x%04x, "
                  "stored 0x%04x: %s\n",
                  spd[2], spd[2] == 0x0C ? "DDR4 SDRAM" : "?", spd[3],
                  spd[3] == 0x02 ? "UDIMM" : "?", crc, stored, crc == stored ? "ok" : "BAD");
    out << line;
  }

  Heading(out, "temperature: word read of register 0x05 at 0x18 with PEC, traced");
  // Tracing stays on for this section and the next two, and is switched off before the failing
  // calls.
  runner.SetTrace(true);
  gate.Open(true);
  const ExecuteEvent temp =
      runner.Execute(Op(EfiSmbusReadWord, kSensorAddress, kSensorTemperature, 1, 2));
  gate.Open(false);
  if (temp.status == 0 && temp.buffer) {
    // JC-42.4: the high byte comes first, so it is the first byte of the word read.
    const unsigned raw = (((*temp.buffer)[0] << 8) | (*temp.buffer)[1]) & 0x1FFF;
    // The mask has dropped the three top bits, leaving a 13-bit two's complement count of 1/16
    // degree. The default board's bytes 0x02 0x84 give 0x0284 = 644, and 644 / 16 = 40.25. With
    // bit 12 set, 0x1FFF is 8191 - 8192 = -1, or -0.0625.
    const double celsius = (raw & 0x1000) != 0 ? (static_cast<double>(raw) - 8192.0) / 16.0
                                               : static_cast<double>(raw) / 16.0;
    char line[64];
    std::snprintf(line, sizeof line, "ambient temperature: %.2f C\n", celsius);
    out << line;
  }

  Heading(out, "block read of command 0x01 at 0x10 (the board id), traced");
  gate.Open(true);
  const ExecuteEvent id = runner.Execute(Op(EfiSmbusReadBlock, kBlockAddress, 0x01, 1, 32));
  gate.Open(false);
  // The text is cut at the returned length, not at the 32 bytes offered: the default board's id
  // has 13 characters.
  if (id.status == 0 && id.buffer && id.length) {
    out << "board id: \""
        << std::string(id.buffer->begin(),
                       id.buffer->begin() + static_cast<std::ptrdiff_t>(*id.length))
        << "\"\n";
  }

  Heading(out, "a bus error on the first attempt: the driver clears it and tries again");
  // The fault has to be armed before the Execute it is meant to hit.
  runner.Arm(FaultAction{FaultKind::kBusError, 1, 0});
  gate.Open(true);
  runner.Execute(Op(EfiSmbusReadByte, kSpdAddress1, 0x02, 0, 1));
  gate.Open(false);
  runner.SetTrace(false);

  Heading(out, "failures are results: each call reports its status");
  // The returned events are ignored below, because the open gate already shows how each call
  // ended.
  gate.Open(true);
  runner.Execute(Op(EfiSmbusReadByte, 0x2A, 0x00, 0, 1));            // nobody at 0x2A
  runner.Execute(Op(EfiSmbusReadWord, kSensorAddress, 0x05, 0, 1));  // Length too small
  runner.Execute(Op(EfiSmbusReadByte, kSpdAddress0, 0x00, 1, 2));    // PEC on an I2C read
  runner.CallUnsupported(UnsupportedAction{Member::kArpDevice, ThisPointer::kProtocol});
  gate.Open(false);

  out << "\nNext: kbolt detect, kbolt dump 0x50, kbolt get 0x18 0x05 wp, kbolt board,\n"
         "kbolt run examples/word.kb --trace (doc/kbolt.md has the language).\n";
  return kExitOk;
}

}  // namespace kbolt::cli
