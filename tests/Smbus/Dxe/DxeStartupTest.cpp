// The DXE driver's start-up: the SMM order without SMM, every service from the boot
// services, and EFI_SMBUS_HC_PROTOCOL in the DXE protocol database.
#include <string>

#include "Platform/ServiceTables.h"
#include "Smbus/Smm/SmbusServiceRecord.h"
#include "tests/Support/FirmwareTestSupport.h"

namespace kbolt::fw::testing {
namespace {

// Tests here reach the driver through Boot(), then read the recorder's lines, the pools and the
// status-code events. The constructor only sets the phase, so a test can still change other
// options before it boots.
class DxeStartupTest : public FirmwareTest {
 protected:
  DxeStartupTest() { options.phase = Phase::kDxe; }

  // Builds the expected recorder text from the memory type and sizeof, so the match follows a
  // resized record but fails if the pool type changes.
  static std::string RecordAllocation() {
    return "BS.AllocatePool(type=" + std::to_string(EfiBootServicesData) +
           " size=" + std::to_string(sizeof(SMBUS_HOST_RECORD)) + ")";
  }
};

TEST_F(DxeStartupTest, RunsTheSmmOrderThroughTheBootServicesAndInstallsInTheDxeDatabase) {
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::vector<std::string> lines = fw().recorder().Lines();
  EXPECT_TRUE(InOrder(lines, {
                                 "BS.LocateProtocol(gPcdProtocolGuid)",
                                 "BS.LocateProtocol(gEfiSmmBase2ProtocolGuid)",
                                 "BS.LocateProtocol(gEfiSmmVariableProtocolGuid)",
                                 "BS.LocateProtocol(gRegisterAccessProtocolGuid)",
                                 RecordAllocation(),
                                 "BS.InstallProtocolInterface(gEfiSmbusHcProtocolGuid)",
                             }));
  // Nothing of SMM is asked for or used.
  for (const std::string &line : lines) {
    // Only the start of the line is tested. "BS.LocateProtocol(gEfiSmmBase2ProtocolGuid)" passes
    // because it starts with "BS.": looking the protocol up is allowed, calling through it is not.
    EXPECT_FALSE(line.starts_with("SMST.") || line.starts_with("SmmBase2.") ||
                 line.starts_with("SmmAccess2."))
        << line;
  }
  EXPECT_EQ(fw().recorder().Count("BS.CreateEventEx"), 0u);
  EXPECT_TRUE(SequenceReports().empty());
  EXPECT_TRUE(fw().misuses().empty());

  EFI_SMBUS_HC_PROTOCOL *smbus = fw().SmbusProtocol();
  ASSERT_NE(smbus, nullptr);
  EXPECT_EQ(fw().smm_protocols().Find(gEfiSmmSmbusProtocolGuid), nullptr);
  // The published interface is the SmbusHc member inside SMBUS_HOST_RECORD, so its offset is
  // subtracted to get the start of the block that the pool handed out.
  EXPECT_TRUE(fw().boot_pool().IsLiveBlock(reinterpret_cast<UINT8 *>(smbus) -
                                           OFFSET_OF(SMBUS_HOST_RECORD, SmbusHc)));
  EXPECT_EQ(fw().smram().live_blocks(), 0u);
  EXPECT_EQ(QueryServiceRecordSignature(), SMBUS_HOST_SIGNATURE);
  EXPECT_EQ(smbus->ArpDevice(smbus, TRUE, nullptr, nullptr), EFI_UNSUPPORTED);
  // The SMM services table of the platform is never the driver's.
  EXPECT_NE(gSmst, nullptr);
  EXPECT_NE(gSmst, fw().smst());
  EXPECT_EQ(mSmramRangeCount, 0u);
}

// arrange is a plain function pointer, so the lambdas below must capture nothing and change the
// test only through the reference they are given.
struct DxeFailingStepCase {
  const char *name;
  void (*arrange)(FirmwareTest &test);
  EFI_STATUS reported;
};

class DxeFailingStepTest : public DxeStartupTest,
                           public ::testing::WithParamInterface<DxeFailingStepCase> {};

TEST_P(DxeFailingStepTest, IsReportedAsInSmmAndTheDriverStillInstalls) {
  GetParam().arrange(*this);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::vector<std::string> reports = SequenceReports();
  // ASSERT rather than EXPECT: the test must stop here if there are fewer than two reports, since
  // both are indexed below.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find(std::string("Status = ") + EfiStatusName(GetParam().reported)),
            std::string::npos)
      << reports[0];
  EXPECT_EQ(reports[1], "assert: !EFI_ERROR (Status)");
  EXPECT_NE(fw().SmbusProtocol(), nullptr);
  EXPECT_TRUE(fw().misuses().empty());
}

// The last argument turns name into the suffix of the test's name, as in
// ".../RegisterAccessMissing", so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Steps, DxeFailingStepTest,
    ::testing::Values(DxeFailingStepCase{"RegisterAccessMissing",
                                         [](FirmwareTest &t) { t.options.register_access = false; },
                                         EFI_NOT_FOUND},
                      DxeFailingStepCase{"TopologyHobMissing",
                                         [](FirmwareTest &t) { t.topology_hob = false; },
                                         EFI_UNSUPPORTED}),
    [](const ::testing::TestParamInfo<DxeFailingStepCase> &info) { return info.param.name; });

TEST_F(DxeStartupTest, ARefusedInstallIsReportedAndTheRecordGoesBackToTheBootPool) {
  options.boot_install_status = EFI_OUT_OF_RESOURCES;
  // The firmware is made before Boot() so that live_before is counted before the driver runs. An
  // equal count afterwards means that the record's block was freed as well as never published.
  Make();
  const std::size_t live_before = fw().boot_pool().live_blocks();
  EXPECT_EQ(Boot(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fw().SmbusProtocol(), nullptr);
  EXPECT_EQ(fw().boot_pool().live_blocks(), live_before);
  // Zero stands for no record here; after a good start the same query gives SMBUS_HOST_SIGNATURE.
  EXPECT_EQ(QueryServiceRecordSignature(), 0u);
  bool reported = false;
  for (const StatusCodeEvent &event : fw().listener().events()) {
    // One matching event is enough, and |= keeps an earlier match when later events differ.
    // Comparing only the end of the path leaves out the directory the build ran in.
    reported |= event.kind == StatusCodeKind::kAssert &&
                std::string_view(event.file).ends_with("SmbusServiceRecord.cpp");
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(fw().misuses().empty());
}

TEST_F(DxeStartupTest, AFailedRecordAllocationInstallsNothing) {
  options.boot_alloc_fail_at = 1;
  EXPECT_EQ(Boot(), EFI_OUT_OF_RESOURCES);
  // The request is recorded even though it is refused, which shows that the driver got as far as
  // the record before it gave up.
  EXPECT_TRUE(InOrder(fw().recorder().Lines(), {RecordAllocation()}));
  EXPECT_EQ(fw().recorder().Count("BS.InstallProtocolInterface"), 0u);
  EXPECT_EQ(fw().SmbusProtocol(), nullptr);
  EXPECT_TRUE(fw().misuses().empty());
}

}  // namespace
}  // namespace kbolt::fw::testing
