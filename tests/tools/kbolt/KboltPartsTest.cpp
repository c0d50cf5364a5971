#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "HostPlatform/Hardware/SmbusRegisters.h"
#include "Platform/IoLib.h"
#include "Platform/ServiceTables.h"
#include "Protocol/SmbusHc.h"
#include "SmbusHostRegisters.h"
#include "tools/kbolt/DefaultBoard.h"
#include "tools/kbolt/Json.h"
#include "tools/kbolt/RepeatFolder.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/Sinks.h"

namespace kbolt::cli {
namespace {

std::string Fold(const std::string &items) {
  std::string out;
  RepeatFolder<char, 4> folder([&](const char &c) { out += c; },
                               [&](std::size_t period, uint64_t times) {
                                 out += "(" + std::to_string(period) + "x" + std::to_string(times) +
                                        ")";
                               });
  for (const char c : items) {
    folder.Push(c);
  }
  folder.Flush();
  return out;
}

TEST(RepeatFolder, CountsRepeatsAndKeepsEverythingElseInOrder) {
  const std::pair<const char *, const char *> cases[] = {
      {"abcd", "abcd"},
      {"aaaa", "a(1x3)"},
      {"xabcabcabcy", "xabc(3x2)y"},
      {"ababa", "ab(2x1)a"},          // a started copy that breaks is passed on
      {"abababbb", "ab(2x2)b(1x1)"},  // after a break, detection starts again
      {"abcdeabcde", "abcdeabcde"},   // period above the limit: nothing folded
      {"", ""},
  };
  for (const auto &[in, want] : cases) {
    EXPECT_EQ(Fold(in), want) << in;
  }
}

TEST(DefaultBoard, SpdImageCarriesValidCrcs) {
  // The CRC-16/XMODEM check value.
  const std::string check = "123456789";
  EXPECT_EQ(SpdCrc16(std::span(reinterpret_cast<const uint8_t *>(check.data()), check.size())),
            0x31C3);
  const std::array<uint8_t, 512> spd = DefaultSpdImage();
  EXPECT_EQ(spd[2], 0x0C);  // DDR4
  EXPECT_EQ(SpdCrc16(std::span(spd).first(126)), spd[126] | (spd[127] << 8));
  EXPECT_EQ(SpdCrc16(std::span(spd).subspan(128, 126)), spd[254] | (spd[255] << 8));
}

TEST(DefaultBoard, ParsesAsAScenario) {
  const ParseResult parsed = ParseScenario(DefaultBoardText(), "default board");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  EXPECT_EQ(parsed.scenario->board.devices.size(), 4u);
  EXPECT_TRUE(parsed.scenario->actions.empty());
}

// The trace speaks the driver's register names, taken from the model's table beside the
// datasheet's: each of the driver's registers must sit where the model has that name.
TEST(RegisterNames, TraceNamesAreTheDriversAtTheModelsOffsets) {
  const std::pair<UINT8, const char *> window[] = {
      {SMB_STATUS, "SMB_STATUS"},
      {SMB_CONTROL, "SMB_CONTROL"},
      {SMB_COMMAND, "SMB_COMMAND"},
      {SMB_ADDRESS, "SMB_ADDRESS"},
      {SMB_DATA0, "SMB_DATA0"},
      {SMB_DATA1, "SMB_DATA1"},
      {SMB_BLOCK_DATA, "SMB_BLOCK_DATA"},
      {SMB_AUX_STATUS, "SMB_AUX_STATUS"},
      {SMB_AUX_CONTROL, "SMB_AUX_CONTROL"},
  };
  for (const auto &[offset, name] : window) {
    EXPECT_EQ(SmbusRegisterName(offset), name);
  }
  // Registers the driver has no name for keep the datasheet's; holes show their offset.
  EXPECT_EQ(SmbusRegisterName(hw::smbus::kPec), "PEC");
  EXPECT_EQ(SmbusRegisterName(0x01), "SMB+0x01");
  EXPECT_EQ(SmbusRegisterName(0x40), "SMB+0x40");
  const std::pair<UINT16, const char *> config[] = {
      {SMB_CFG_COMMAND, "SMB_CFG_COMMAND"},
      {SMB_CFG_IO_BASE, "SMB_CFG_IO_BASE"},
      {SMB_CFG_HOST_CONFIG, "SMB_CFG_HOST_CONFIG"},
  };
  for (const auto &[offset, name] : config) {
    EXPECT_STREQ(hw::smbus::DriverConfigRegisterName(offset), name);
  }
  static_assert(
      hw::smbus::kStsHostBusy == SMB_STS_BUSY && hw::smbus::kStsIntr == SMB_STS_DONE &&
      hw::smbus::kStsDevErr == SMB_STS_DEVICE_ERROR && hw::smbus::kStsBusErr == SMB_STS_BUS_ERROR &&
      hw::smbus::kStsInUse == SMB_STS_IN_USE && hw::smbus::kStsByteDone == SMB_STS_BYTE_DONE);
  static_assert(hw::smbus::kAuxCtlAac == SMB_AUX_PEC &&
                hw::smbus::kAuxCtlE32b == SMB_AUX_BLOCK_BUFFER &&
                hw::smbus::kAuxStsCrcError == SMB_AUX_CRC_ERROR);
}

TEST(Json, EscapesWhatWouldBreakALine) {
  std::string out;
  AppendJsonString(out, "a\"b\\c\nd\x01\xff");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\nd\\u0001\\u00ff\"");
}

TEST(Parser, QuickOperationsPassNullUnlessABufferIsDescribed) {
  const ParseResult parsed = ParseScenario(
      "boot\nexecute EfiSmbusQuickRead 0x50 0\nexecute 1 0x50 0 size=4\n"
      "execute EfiSmbusReadBlock 0x10 0 length=40\n",
      "t.kb");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  const auto &a = std::get<ExecuteAction>(parsed.scenario->actions[1]);
  EXPECT_FALSE(a.buffer);
  EXPECT_FALSE(a.length);
  const auto &b = std::get<ExecuteAction>(parsed.scenario->actions[2]);
  EXPECT_TRUE(b.buffer);
  EXPECT_FALSE(b.length);
  EXPECT_EQ(b.size, 4u);
  const auto &c = std::get<ExecuteAction>(parsed.scenario->actions[3]);
  EXPECT_EQ(c.size, 40u);  // the larger of 32 and length
}

class Collect final : public EventSink {
 public:
  void Emit(const Event &event) override { events.push_back(event); }
  std::vector<Event> events;
};

// A caller whose buffer is smaller than the driver may write: a multi-byte read whose Length
// promises more than the buffer holds, and a block process call with a 1-byte buffer whose
// device replies with 31 bytes (the operation's callers must pass 32 bytes, and cannot say
// what they passed). kbolt must catch the writes past the buffer rather than let them land
// elsewhere.
TEST(Runner, CatchesWritesPastTheCallersBuffer) {
  struct Case {
    const char *lines;
    std::vector<uint8_t> buffer;
    uint64_t overrun;
  } cases[] = {
      {"device eeprom 0x50 data=1,2,3,4,5,6,7,8\nboot\n"
       "execute EfiSmbusReadByte 0x50 0 length=8 size=2\n",
       {1, 2},
       6},
      {"device block 0x50\nboot\nfault block-count value=31\n"
       "execute EfiSmbusBWBRProcessCall 0x50 1 length=1 size=1 data=0x42\n",
       {0x42},
       30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    const ParseResult parsed = ParseScenario(
        std::string("topology rev=1 present=1,0,0,0 segment=0,0,0,0 bus=0,0,0,0\n") + c.lines,
        "t.kb");
    ASSERT_TRUE(parsed.scenario) << parsed.error;
    Collect sink;
    {
      Runner runner(parsed.scenario->board, sink);
      runner.Run(parsed.scenario->actions);
    }
    const auto &result = std::get<ExecuteEvent>(sink.events.back());
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(*result.buffer, c.buffer);
    EXPECT_EQ(result.overrun, c.overrun);
    std::ostringstream json;
    JsonSink json_sink(json);
    json_sink.Emit(result);
    EXPECT_NE(
        json.str().find("{\"event\":\"overrun\",\"bytes\":" + std::to_string(c.overrun) + "}"),
        std::string::npos);
  }
}

// After the image entry has returned, a call from driver code into boot services leaves
// SMRAM: kbolt reports it where it happens, in both output forms.
TEST(Runner, ReportsACalloutAfterTheImageEntryReturned) {
  const ParseResult parsed =
      ParseScenario("device eeprom 0x50\nboot\nexecute EfiSmbusReadByte 0x50 0 length=1\n", "t.kb");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  Collect sink;
  Runner runner(parsed.scenario->board, sink);
  ASSERT_EQ(runner.Boot(), 0u);
  const auto &execute = std::get<ExecuteAction>(parsed.scenario->actions.back());
  runner.Execute(execute);
  auto callouts = [&sink] {
    return std::count_if(sink.events.begin(), sink.events.end(), [](const Event &event) {
      return std::holds_alternative<CalloutEvent>(event);
    });
  };
  EXPECT_EQ(callouts(), 0) << "the driver itself makes none";

  // What driver code reaching for a boot service after the lock would do.
  VOID *interface = nullptr;
  gBS->LocateProtocol(&gEfiSmmSmbusProtocolGuid, nullptr, &interface);
  runner.Execute(execute);
  ASSERT_EQ(callouts(), 1);
  const auto callout = std::find_if(sink.events.begin(), sink.events.end(), [](const Event &e) {
    return std::holds_alternative<CalloutEvent>(e);
  });
  EXPECT_EQ(std::get<CalloutEvent>(*callout).service, "BS.LocateProtocol");
  std::ostringstream json;
  JsonSink json_sink(json);
  json_sink.Emit(*callout);
  EXPECT_EQ(json.str().rfind("{\"event\":\"callout\",\"service\":\"BS.LocateProtocol\"", 0), 0u)
      << json.str();
  std::ostringstream human;
  HumanSink human_sink(human, true);
  human_sink.Emit(*callout);
  human_sink.Finish();
  EXPECT_NE(human.str().find("SMM callout"), std::string::npos) << human.str();
}

// The models' complaints and the stand-ins' misuse list are heard whatever the flags: a
// run without --trace still reports each, in both output forms.
TEST(Runner, ReportsModelComplaintsAndFirmwareMisuseWithoutTracing) {
  const ParseResult parsed =
      ParseScenario("device eeprom 0x50\nboot\nexecute EfiSmbusReadByte 0x50 0 length=1\n", "t.kb");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  Collect sink;
  Runner runner(parsed.scenario->board, sink);
  ASSERT_EQ(runner.Boot(), 0u);
  const auto &execute = std::get<ExecuteAction>(parsed.scenario->actions.back());
  runner.Execute(execute);
  auto count = [&sink]<typename T>(T *) {
    return std::count_if(sink.events.begin(), sink.events.end(),
                         [](const Event &event) { return std::holds_alternative<T>(event); });
  };
  EXPECT_EQ(count(static_cast<ModelComplaintEvent *>(nullptr)), 0) << "the driver makes none";
  EXPECT_EQ(count(static_cast<FirmwareMisuseEvent *>(nullptr)), 0) << "the driver makes none";

  // What a faulty driver would do: a dword read of the byte-wide registers, and a release of
  // a block no pool handed out.
  IoRead32(0xEFA0);
  gBS->FreePool(reinterpret_cast<VOID *>(std::uintptr_t{0x1000}));
  runner.Execute(execute);
  ASSERT_EQ(count(static_cast<ModelComplaintEvent *>(nullptr)), 1);
  ASSERT_EQ(count(static_cast<FirmwareMisuseEvent *>(nullptr)), 1);
  std::ostringstream json;
  JsonSink json_sink(json);
  for (const Event &event : sink.events) {
    if (std::holds_alternative<ModelComplaintEvent>(event) ||
        std::holds_alternative<FirmwareMisuseEvent>(event)) {
      json_sink.Emit(event);
    }
  }
  EXPECT_NE(json.str().find("{\"event\":\"model-complaint\",\"kind\":\"guest-error\","
                            "\"instance\":null,\"what\":\"dword access to the byte-wide SMBus "
                            "registers\""),
            std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find("{\"event\":\"firmware-misuse\",\"what\":"), std::string::npos)
      << json.str();
}

// A bus line's time is the whole transfer's, from the start condition to the stop, not
// from the end of the first address byte.
TEST(HumanSink, BusLineTimesTheTransferFromItsStart) {
  std::ostringstream human;
  HumanSink sink(human, true);
  constexpr uint64_t kBitPs = 10'000'000;
  sink.Emit(hw::BusEvent{hw::BusEventKind::kStart, 0, 0x54, false, 50 * kBitPs, 40 * kBitPs});
  sink.Emit(hw::BusEvent{hw::BusEventKind::kStop, 0, 0, true, 51 * kBitPs, 50 * kBitPs});
  sink.Finish();
  EXPECT_NE(human.str().find("bus: S 0x2A W NAK, P  (110.0 us)"), std::string::npos) << human.str();
}

// Each Runner starts the driver from its load state, so runs in one process do not leak.
TEST(Runner, StartsEachRunFromTheLoadState) {
  const ParseResult parsed = ParseScenario("tsc-table 3000000000\nboot\n", "t.kb");
  ASSERT_TRUE(parsed.scenario);
  Collect sink;
  {
    Runner first(parsed.scenario->board, sink);
    first.Run(parsed.scenario->actions);
    EXPECT_EQ(first.State().tsc_frequency, 3000000000u);
  }
  Runner second(BoardSetup{}, sink);
  const StateEvent before = second.State();
  EXPECT_EQ(before.tsc_frequency, 0u);
  EXPECT_FALSE(before.installed);
  EXPECT_EQ(before.signature, 0u);
}

}  // namespace
}  // namespace kbolt::cli
