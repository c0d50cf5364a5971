// Status-code delivery: the record, the type filter, the SMM-then-runtime route and its cache.
#include <cstring>
#include <vector>

#include "Guid/StatusCodeDataType.h"
#include "KestrelBoltSettings.h"
#include "Library/SmmReportStatusCodeLib/ReportStatusCodeLib.h"
#include "Library/SmmReportStatusCodeLib/StatusCodeState.h"
#include "Platform/ServiceTables.h"
#include "tests/Support/DiagnosticsTest.h"

namespace kbolt::diagnostics_test {
namespace {

constexpr EFI_GUID kCaller = {0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr EFI_GUID kDataType = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 2, 3, 4, 5, 6, 7, 8}};

EFI_STATUS_CODE_DATA HeaderOf(const CapturedReport &Report) {
  EFI_STATUS_CODE_DATA Header;
  std::memcpy(&Header, Report.Record.data(), sizeof(Header));
  return Header;
}

EFI_STATUS ReportBytes(EFI_STATUS_CODE_TYPE Type = EFI_PROGRESS_CODE) {
  static const UINT8 Bytes[] = {1, 2, 3, 4, 5};
  return ReportStatusCodeWithData(Type, 0x01020304, 0, nullptr, nullptr, Bytes, sizeof(Bytes));
}

TEST_F(DiagnosticsTest, RecordIsHeaderThenCopyOfTheData) {
  const UINT8 Bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};
  EXPECT_EQ(ReportStatusCodeWithData(EFI_ERROR_CODE, 0x0A0B0C0D, 7, &kCaller, &kDataType, Bytes,
                                     sizeof(Bytes)),
            EFI_SUCCESS);

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  const CapturedReport &Report = Firmware->Reports[0];
  EXPECT_TRUE(Report.ViaSmm);
  EXPECT_EQ(Report.This, &Firmware->SmmStatusCode);
  EXPECT_EQ(Report.Type, EFI_ERROR_CODE);
  EXPECT_EQ(Report.Value, 0x0A0B0C0Du);
  EXPECT_EQ(Report.Instance, 7u);
  EXPECT_TRUE(std::memcmp(&Report.CallerId, &kCaller, sizeof(EFI_GUID)) == 0);
  std::vector<UINT8> Expected = {20, 0, 5, 0};
  const auto *Guid = reinterpret_cast<const UINT8 *>(&kDataType);
  Expected.insert(Expected.end(), Guid, Guid + 16);
  Expected.insert(Expected.end(), Bytes, Bytes + sizeof(Bytes));
  EXPECT_EQ(Report.Record, Expected);
  // Taken from the SMM pool and given back to it.
  EXPECT_EQ(Firmware->SmmAllocations, 1);
  EXPECT_EQ(Firmware->SmmFrees, 1);
  EXPECT_EQ(Firmware->BootFrees, 0);
  EXPECT_EQ(Firmware->LiveBlocks(), 0u);
}

TEST_F(DiagnosticsTest, AbsentDataAndIdsGiveBareHeaderUnderDefaults) {
  EXPECT_EQ(ReportStatusCodeWithData(EFI_DEBUG_CODE, 1, 0, nullptr, nullptr, nullptr, 0),
            EFI_SUCCESS);

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  const CapturedReport &Report = Firmware->Reports[0];
  ASSERT_EQ(Report.Record.size(), 20u);
  const EFI_STATUS_CODE_DATA Header = HeaderOf(Report);
  EXPECT_EQ(Header.HeaderSize, 20);
  EXPECT_EQ(Header.Size, 0);
  EXPECT_TRUE(std::memcmp(&Header.Type, &gEfiStatusCodeSpecificDataGuid, sizeof(EFI_GUID)) == 0);
  EXPECT_TRUE(std::memcmp(&Report.CallerId, &MODULE_FILE_GUID, sizeof(EFI_GUID)) == 0);
}

struct TypeCase {
  EFI_STATUS_CODE_TYPE Type;
  bool Delivered;
};

class StatusCodeTypeFilter : public DiagnosticsTest,
                             public ::testing::WithParamInterface<TypeCase> {};

TEST_P(StatusCodeTypeFilter, PassesOnlyEnabledKindsButAlwaysFreesTheRecord) {
  const EFI_STATUS Status = ReportBytes(GetParam().Type);

  EXPECT_EQ(Status, GetParam().Delivered ? EFI_SUCCESS : EFI_UNSUPPORTED);
  EXPECT_EQ(Firmware->Reports.size(), GetParam().Delivered ? 1u : 0u);
  // A refused type looks nothing up.
  EXPECT_EQ(Firmware->SmmStatusCodeLookups, GetParam().Delivered ? 1 : 0);
  EXPECT_EQ(Firmware->RuntimeStatusCodeLookups, 0);
  EXPECT_EQ(Firmware->SmmAllocations, 1);
  EXPECT_EQ(Firmware->SmmFrees, 1);
}

INSTANTIATE_TEST_SUITE_P(Types, StatusCodeTypeFilter,
                         ::testing::Values(TypeCase{0x00000000, false}, TypeCase{0x00000001, true},
                                           TypeCase{0x00000002, true}, TypeCase{0x00000003, true},
                                           TypeCase{0x00000004, false}, TypeCase{0x000000FF, false},
                                           TypeCase{0x90000002, true},
                                           TypeCase{0x80000104, false}));

TEST(StatusCodeTypeMask, EachKindHasItsOwnBit) {
  static_assert(StatusCodeTypeEnabledIn(0x01, EFI_PROGRESS_CODE));
  static_assert(!StatusCodeTypeEnabledIn(0x06, EFI_PROGRESS_CODE));
  static_assert(StatusCodeTypeEnabledIn(0x02, 0x90000002));
  static_assert(!StatusCodeTypeEnabledIn(0x05, EFI_ERROR_CODE));
  static_assert(StatusCodeTypeEnabledIn(0x04, EFI_DEBUG_CODE));
  static_assert(!StatusCodeTypeEnabledIn(0xFF, 0x00000004));
  EXPECT_TRUE(ProgressCodesEnabled());
  EXPECT_TRUE(ErrorCodesEnabled());
  EXPECT_TRUE(DebugCodesEnabled());
}

TEST_F(DiagnosticsTest, RuntimeProtocolStandsInUntilTheSmmServiceAppearsThenIsNeverAskedAgain) {
  Firmware->Knobs.SmmStatusCodeMissingLookups = 2;
  for (int Report = 1; Report <= 5; Report++) {
    EXPECT_EQ(ReportBytes(), EFI_SUCCESS) << "report " << Report;
  }

  ASSERT_EQ(Firmware->Reports.size(), 5u);
  const bool Smm[] = {false, false, true, true, true};
  for (size_t Index = 0; Index < 5; Index++) {
    EXPECT_EQ(Firmware->Reports[Index].ViaSmm, Smm[Index]) << "report " << Index + 1;
  }
  EXPECT_EQ(Firmware->SmmStatusCodeLookups, 3);
  EXPECT_EQ(Firmware->RuntimeStatusCodeLookups, 2);
  EXPECT_EQ(mSmmStatusCode, &Firmware->SmmStatusCode);
  EXPECT_EQ(mSmmReportStatusCode, Firmware->SmmStatusCode.ReportStatusCode);
  EXPECT_EQ(Firmware->Reports[4].This, &Firmware->SmmStatusCode);
}

TEST_F(DiagnosticsTest, CachedSmmServiceNeedsNoBootServices) {
  EXPECT_EQ(ReportBytes(), EFI_SUCCESS);
  gBS = nullptr;
  Firmware->Smst.SmmLocateProtocol = nullptr;
  EXPECT_EQ(ReportBytes(), EFI_SUCCESS);
  EXPECT_EQ(Firmware->Reports.size(), 2u);
}

struct UndeliverableCase {
  const char *Name;
  void (*Break)(TestFirmware &);
};

class UndeliverableReport : public DiagnosticsTest,
                            public ::testing::WithParamInterface<UndeliverableCase> {};

TEST_P(UndeliverableReport, IsDroppedAndRetriedNextTime) {
  Firmware->Knobs.SmmStatusCode = false;
  GetParam().Break(*Firmware);

  EXPECT_EQ(ReportBytes(), EFI_UNSUPPORTED);
  EXPECT_EQ(ReportBytes(), EFI_UNSUPPORTED);

  EXPECT_TRUE(Firmware->Reports.empty());
  EXPECT_EQ(mSmmReportStatusCode, nullptr);
  EXPECT_EQ(Firmware->SmmStatusCodeLookups, 2);
  EXPECT_EQ(Firmware->SmmFrees, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, UndeliverableReport,
    ::testing::Values(UndeliverableCase{"NoRuntimeProtocol",
                                        [](TestFirmware &F) { F.Knobs.RuntimeStatusCode = false; }},
                      UndeliverableCase{"NoBootServices", [](TestFirmware &) { gBS = nullptr; }},
                      UndeliverableCase{"NoLocateProtocol",
                                        [](TestFirmware &F) { F.Boot.LocateProtocol = nullptr; }},
                      UndeliverableCase{
                          "RuntimeProtocolWithoutMember",
                          [](TestFirmware &F) { F.RuntimeStatusCode.ReportStatusCode = nullptr; }}),
    [](const ::testing::TestParamInfo<UndeliverableCase> &Info) { return Info.param.Name; });

class ListenerFailure : public DiagnosticsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ListenerFailure, IsPassedThroughAndTheRecordIsStillFreed) {
  Firmware->Knobs.SmmStatusCode = GetParam();
  Firmware->Knobs.ListenerStatus = EFI_DEVICE_ERROR;

  EXPECT_EQ(ReportBytes(), EFI_DEVICE_ERROR);
  ASSERT_EQ(Firmware->Reports.size(), 1u);
  EXPECT_EQ(Firmware->Reports[0].ViaSmm, GetParam());
  EXPECT_EQ(Firmware->SmmFrees, 1);
  EXPECT_EQ(Firmware->LiveBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Listeners, ListenerFailure, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           return Info.param ? "Smm" : "Runtime";
                         });

TEST_F(DiagnosticsTest, ExhaustedPoolDeliversNothingAndLooksNothingUp) {
  Firmware->Knobs.FailAllocation = Firmware->SmmAllocations + 1;

  EXPECT_EQ(ReportBytes(), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Firmware->Reports.empty());
  EXPECT_EQ(Firmware->SmmStatusCodeLookups, 0);
  EXPECT_EQ(Firmware->RuntimeStatusCodeLookups, 0);
  EXPECT_EQ(Firmware->SmmFrees, 0);
}

TEST_F(DiagnosticsTest, ReportBeforeTheSmmTableIsKnownEndsCleanly) {
  Firmware->DetachSmst();

  EXPECT_EQ(ReportBytes(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Firmware->SmmAllocations, 0);
  EXPECT_TRUE(Firmware->Reports.empty());
  EXPECT_EQ(mSmmReportStatusCode, nullptr);
}

TEST_F(DiagnosticsTest, SizeWithoutDataIsReportedThenDeliveredAsZeros) {
  EXPECT_EQ(ReportStatusCodeWithData(EFI_PROGRESS_CODE, 1, 0, nullptr, nullptr, nullptr, 4),
            EFI_SUCCESS);

  ASSERT_EQ(Firmware->Reports.size(), 2u);
  EXPECT_EQ(Firmware->Reports[0].Expression,
            "!((ExtendedData == ((void *) 0)) && (ExtendedDataSize != 0))");
  EXPECT_EQ(Firmware->Reports[1].Data(), (std::vector<UINT8>{0, 0, 0, 0}));
}

TEST_F(DiagnosticsTest, DataWithoutSizeIsReportedThenDeliveredBare) {
  const UINT8 Byte = 1;
  EXPECT_EQ(ReportStatusCodeWithData(EFI_PROGRESS_CODE, 1, 0, nullptr, nullptr, &Byte, 0),
            EFI_SUCCESS);

  ASSERT_EQ(Firmware->Reports.size(), 2u);
  EXPECT_EQ(Firmware->Reports[0].Expression,
            "!((ExtendedData != ((void *) 0)) && (ExtendedDataSize == 0))");
  EXPECT_EQ(Firmware->Reports[1].Record.size(), 20u);
}

TEST_F(DiagnosticsTest, DataTooLargeForTheHeaderIsRefused) {
  const std::vector<UINT8> Big(0x10000, 0x5A);
  EXPECT_EQ(
      ReportStatusCodeWithData(EFI_PROGRESS_CODE, 1, 0, nullptr, nullptr, Big.data(), Big.size()),
      EFI_INVALID_PARAMETER);

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  EXPECT_EQ(Firmware->Reports[0].Expression, "ExtendedDataSize <= 0xFFFF");
  EXPECT_EQ(Firmware->SmmAllocations, 1);  // the assertion's own record only
}

TEST_F(DiagnosticsTest, FailingReleaseDoesNotNestReportsWithoutEnd) {
  // Each failed release is itself reported, and that report's release fails as well: the
  // report and the assertion about its release arrive, the assertion about the assertion's
  // release is a third report under way and is dropped. The assertion comes without the
  // status check's message, whose level lookup would nest a chain of its own.
  Firmware->Knobs.SmmFreeStatus = EFI_DEVICE_ERROR;

  EXPECT_EQ(ReportBytes(), EFI_SUCCESS);

  ASSERT_EQ(Firmware->Reports.size(), 2u);
  EXPECT_EQ(Firmware->Reports[0].Value, 0x01020304u);
  EXPECT_TRUE(Firmware->Reports[1].IsAssertion);
  EXPECT_EQ(Firmware->Reports[1].Expression, "!EFI_ERROR (Status)");
  EXPECT_EQ(Firmware->Reports[1].File,
            "Library/SmmReportStatusCodeLib/ReportStatusCodeWithData.cpp");
  EXPECT_EQ(Firmware->SmmAllocations, 2);  // the dropped third takes no record
  EXPECT_EQ(Firmware->SmmAllocations, Firmware->SmmFrees);
  EXPECT_EQ(Firmware->LiveBlocks(), 0u);
  // Once the release path recovers, reporting is back to one record per report.
  Firmware->Knobs.SmmFreeStatus = EFI_SUCCESS;
  const size_t Before = Firmware->Reports.size();
  EXPECT_EQ(ReportBytes(), EFI_SUCCESS);
  EXPECT_EQ(Firmware->Reports.size(), Before + 1);
}

}  // namespace
}  // namespace kbolt::diagnostics_test
