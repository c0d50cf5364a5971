// The debug message record: what it points at, and which messages are produced at all.
#include <cstring>
#include <string>
#include <vector>

#include "DebugLib.h"
#include "Guid/StatusCodeDataType.h"
#include "KestrelBoltSettings.h"
#include "Library/DebugMessageLevel/DebugLevelState.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"
#include "Platform/MemoryLib.h"
#include "tests/Support/DiagnosticsTest.h"

namespace kbolt::diagnostics_test {
namespace {

constexpr char kFormat[] = "value %x name %a count %ld status %r\n";
constexpr char kName[] = "smbus";

TEST_F(DiagnosticsTest, MessageRecordPointsAtFormatAndArgumentSlots) {
  PrintDebugMessage(DEBUG_ERROR, kFormat, UINTN{0x1234}, kName, UINTN{42}, EFI_TIMEOUT);

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  const CapturedReport &Report = Firmware->Reports[0];
  EXPECT_EQ(Report.Type, 3u);
  EXPECT_EQ(Report.Value, 0x03050000u);
  EXPECT_EQ(Report.Instance, 0u);
  EXPECT_TRUE(CompareGuid(&Report.CallerId, &MODULE_FILE_GUID));
  EFI_STATUS_CODE_DATA Header;
  std::memcpy(&Header, Report.Record.data(), sizeof(Header));
  EXPECT_EQ(Header.HeaderSize, 20);
  EXPECT_EQ(Header.Size, 32);
  EXPECT_TRUE(CompareGuid(&Header.Type, &gDebugMessageDataGuid));

  const std::vector<UINT8> Data = Report.Data();
  ASSERT_EQ(Data.size(), 32u);
  UINT32 Level, Reserved;
  UINT64 Format, Slots, Packed;
  std::memcpy(&Level, &Data[0], 4);
  std::memcpy(&Reserved, &Data[4], 4);
  std::memcpy(&Format, &Data[8], 8);
  std::memcpy(&Slots, &Data[16], 8);
  std::memcpy(&Packed, &Data[24], 8);
  EXPECT_EQ(Level, 0x80000000u);
  EXPECT_EQ(Reserved, 0u);
  EXPECT_EQ(Format, reinterpret_cast<UINT64>(kFormat));
  EXPECT_NE(Slots, 0u);
  EXPECT_EQ(Packed, 0u);
  EXPECT_EQ(Report.Arguments,
            (std::vector<UINT64>{0x1234, reinterpret_cast<UINT64>(kName), 42, EFI_TIMEOUT}));
  EXPECT_EQ(Report.Message, "value 1234 name smbus count 42 status EFI_TIMEOUT\n");
}

TEST_F(DiagnosticsTest, MessageLevelIsKeptToItsLow32Bits) {
  PrintDebugMessage(static_cast<UINTN>(0x1'8000'0000ULL), "x");
  ASSERT_EQ(Firmware->Messages().size(), 1u);
  EXPECT_EQ(Firmware->Messages()[0].Level, 0x80000000u);
}

struct LevelFilterCase {
  const char *Name;
  std::vector<UINT8> Config;  // "DebugMessageConfig", empty for none
  UINTN Level;
  bool Reported;
};

class MessageLevelFilter : public DiagnosticsTest,
                           public ::testing::WithParamInterface<LevelFilterCase> {};

TEST_P(MessageLevelFilter, ProducesOnlyLevelsSharingABitWithTheCurrentLevel) {
  if (!GetParam().Config.empty()) {
    Firmware->SetVariable(u"DebugMessageConfig", gDebugMessageConfigGuid, GetParam().Config);
  }
  PrintDebugMessage(GetParam().Level, "message");
  EXPECT_EQ(Firmware->Messages().size(), GetParam().Reported ? 1u : 0u);
}

// Custom flag set with every switch off gives level 0.
const std::vector<UINT8> kLevelZero = {0, 0, 0, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Levels, MessageLevelFilter,
    ::testing::Values(LevelFilterCase{"ErrorUnderDefault", {}, 0x80000000, true},
                      LevelFilterCase{"HaltUnderDefault", {}, 0x00800000, true},
                      LevelFilterCase{"Bit4UnderDefault", {}, 0x00000010, false},
                      LevelFilterCase{"AnyUnderLevelZero", kLevelZero, 0xFFFFFFFF, false},
                      LevelFilterCase{"ErrorUnderPresetOne", {1}, 0x80000000, false},
                      LevelFilterCase{"InfoUnderPresetOne", {1}, 0x00000040, true}),
    [](const ::testing::TestParamInfo<LevelFilterCase> &Info) { return Info.param.Name; });

TEST_F(DiagnosticsTest, UnsetLevelProducesNoMessageButAssertionsStillGoOut) {
  // Settled at load value 0, as before the start-up step sets anything.
  mDebugLevelFixed = TRUE;
  PrintDebugMessage(DEBUG_ERROR, "message");
  DebugAssert("Site.c", 3, "X");

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  EXPECT_EQ(Firmware->Reports[0].Expression, "X");
}

TEST_F(DiagnosticsTest, MessageWithoutFormatEndsAtItsAssertion) {
  PrintDebugMessage(DEBUG_ERROR, nullptr);

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  EXPECT_TRUE(Firmware->Reports[0].IsAssertion);
  EXPECT_EQ(Firmware->Reports[0].Expression, "Format != ((void *) 0)");
  // Nothing else was asked either: the level lookup was not made.
  EXPECT_EQ(Firmware->SmmVariableLookups, 0);
}

}  // namespace
}  // namespace kbolt::diagnostics_test
