// The PEIM's start-up: the SMM order without SMM or boot services, every service from the
// PEI services table, the TSC rate published as a GUID HOB, and EFI_PEI_SMBUS2_PPI in the
// PPI database.
#include <cstring>
#include <string>

#include "Guid/TscFrequency.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Platform/ServiceTables.h"
#include "Ppi/Smbus2.h"
#include "Smbus/Pei/PeimEntry.h"
#include "Smbus/Smm/SmbusServiceRecord.h"
#include "tests/Support/FirmwareTestSupport.h"

namespace kbolt::fw::testing {
namespace {

// Boots the driver in the PEI phase and adds two helpers: one reads what was left in the HOB list,
// the other counts exact recorder lines.
class PeiStartupTest : public FirmwareTest {
 protected:
  PeiStartupTest() { options.phase = Phase::kPei; }

  // The data of the first GUID HOB of that name in the PEI HOB list, or null.
  const UINT8 *GuidHobData(const EFI_GUID &name) {
    // Each HOB starts with a generic header holding its type and length, so the walk reads the
    // header and then steps by HobLength to the next one. A null list skips the loop and gives
    // null.
    auto *at = static_cast<const UINT8 *>(fw().pei_hob_list());
    for (int i = 0; at != nullptr && i < 4096; i++) {
      const auto *header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(at);
      // A zero length would leave the pointer where it is, so it ends the search just as the end
      // marker does. The limit of 4096 steps bounds a list that has no end marker.
      if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header->HobLength == 0) {
        return nullptr;
      }
      const auto *guid = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(at);
      // The type is tested first because Name is only meaningful in a GUID extension HOB; other
      // types keep different fields there.
      if (header->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
          std::memcmp(&guid->Name, &name, sizeof(name)) == 0) {
        // The data follows the fixed part directly: 8 bytes of header and 16 of GUID, so it starts
        // 24 bytes into the HOB.
        return at + sizeof(EFI_HOB_GUID_TYPE);
      }
      at += header->HobLength;
    }
    return nullptr;
  }

  // Compares the whole line, arguments included, so HOBs of another type or length are not
  // counted.
  std::size_t Count(const std::string &line) {
    const std::vector<std::string> lines = fw().recorder().Lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
};

TEST_F(PeiStartupTest, RunsTheSmmOrderThroughThePeiServicesAndInstallsThePpi) {
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::vector<std::string> lines = fw().recorder().Lines();
  EXPECT_TRUE(InOrder(lines, {
                                 "PEI.GetHobList",
                                 "PEI.LocatePpi(gEfiSmmVariableProtocolGuid)",
                                 "PEI.LocatePpi(gRegisterAccessProtocolGuid)",
                                 "PEI.InstallPpi(gEfiPeiSmbus2PpiGuid)",
                             }));
  // Nothing but the PEI services is reached: no system, boot, runtime or SMM table.
  for (const std::string &line : lines) {
    EXPECT_TRUE(line.starts_with("PEI.")) << line;
  }
  EXPECT_TRUE(SequenceReports().empty());
  EXPECT_TRUE(fw().misuses().empty());
  EXPECT_EQ(gST, nullptr);
  EXPECT_EQ(gBS, nullptr);
  EXPECT_EQ(gRT, nullptr);

  // The driver's descriptor is expected second in the database, so the size is asserted before
  // index 1 is used.
  ASSERT_EQ(fw().ppis().size(), 2u);
  const EFI_PEI_PPI_DESCRIPTOR &installed = *fw().ppis()[1];
  // The terminate flag marks the last descriptor of a list. The driver installs just one, so it
  // must carry both flags.
  EXPECT_EQ(installed.Flags, EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST);
  const auto *ppi = static_cast<const EFI_PEI_SMBUS2_PPI *>(installed.Ppi);
  EXPECT_EQ(std::memcmp(&ppi->Identifier, &gKestrelBoltSmbusControllerGuid, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(ppi->ArpDevice(ppi, TRUE, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(ppi->GetArpMap(ppi, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(QueryPeiRecordSignature(), SMBUS_HOST_SIGNATURE);
  // The record and its descriptor are PEI pool: inside the HOB list.
  const auto *list = static_cast<const UINT8 *>(fw().pei_hob_list());
  const auto *record = reinterpret_cast<const UINT8 *>(&installed);
  // The descriptor's own address must lie above the start of the list and less than 256 KiB
  // (262144 bytes) beyond it.
  EXPECT_GT(record, list);
  EXPECT_LT(record, list + 256 * 1024);
  EXPECT_EQ(fw().smram().live_blocks(), 0u);
}

TEST_F(PeiStartupTest, APublishedRateIsTakenAndAMeasuredOneIsPublishedAsAGuidHob) {
  // An earlier PEIM's HOB: taken, nothing measured or published again.
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(QueryTscFrequency(), kTscHz);
  // Type 4 is the GUID extension HOB. Its length is 24 bytes of header and name plus 8 for a
  // UINT64 rate, which makes 32.
  EXPECT_EQ(Count("PEI.CreateHob(type=4 length=32)"), 0u);

  // None: the empty board's PM timer is measured and the rate goes in a HOB for later phases.
  publish_tsc = false;
  // The flag is cleared before the firmware is made again, so the second boot finds no published
  // rate and has to measure one.
  Make();
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(Count("PEI.CreateHob(type=4 length=32)"), 1u);
  const UINT8 *data = GuidHobData(gTscFrequencyTableGuid);
  ASSERT_NE(data, nullptr);
  UINT64 published = 0;
  // Copied out bytewise, since the data is reached through a byte pointer and not as a UINT64
  // object.
  std::memcpy(&published, data, sizeof(published));
  // A measured rate is not exact, so 1% either way is accepted; for a rate of 2,000,000,000 that
  // would be 20,000,000.
  EXPECT_NEAR(static_cast<double>(published), static_cast<double>(EmptyBoardHardware::kTscHz),
              EmptyBoardHardware::kTscHz * 0.01);
  EXPECT_TRUE(fw().misuses().empty());
}

struct PeiFailingStepCase {
  const char *name;
  void (*arrange)(FirmwareTest &test);
  EFI_STATUS reported;
};

class PeiFailingStepTest : public PeiStartupTest,
                           public ::testing::WithParamInterface<PeiFailingStepCase> {};

// A failed step is reported but does not stop the start-up: Boot() still succeeds and the
// interface is still there. Compare the refused install below, whose status is returned.
TEST_P(PeiFailingStepTest, IsReportedThroughThePeiStatusCodeServiceAndThePpiStillInstalls) {
  GetParam().arrange(*this);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::vector<std::string> reports = SequenceReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("Status = " + EfiStatusName(GetParam().reported)), std::string::npos)
      << reports[0];
  EXPECT_EQ(reports[1], "assert: !EFI_ERROR (Status)");
  for (const StatusCodeEvent &event : fw().listener().events()) {
    // Covers every event the listener received, not only the two sequence reports, so a report
    // through another phase's service fails the test.
    EXPECT_EQ(event.source, StatusCodeSource::kPei);
  }
  EXPECT_GT(fw().recorder().Count("PEI.ReportStatusCode"), 0u);
  EXPECT_NE(fw().SmbusProtocol(), nullptr);
  EXPECT_TRUE(fw().misuses().empty());
}

// Each case removes one thing the start-up looks for and names the status that the first report
// must then contain.
INSTANTIATE_TEST_SUITE_P(
    Steps, PeiFailingStepTest,
    ::testing::Values(PeiFailingStepCase{"RegisterAccessMissing",
                                         [](FirmwareTest &t) { t.options.register_access = false; },
                                         EFI_NOT_FOUND},
                      PeiFailingStepCase{"TopologyHobMissing",
                                         [](FirmwareTest &t) { t.topology_hob = false; },
                                         EFI_UNSUPPORTED}),
    [](const ::testing::TestParamInfo<PeiFailingStepCase> &info) { return info.param.name; });

// There is no pool count to compare as in the DXE test, because the PEI services have no call that
// frees pool. The signature query giving zero is what shows that no record is in use.
TEST_F(PeiStartupTest, ARefusedInstallIsReportedAndReturned) {
  options.pei_install_status = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(Boot(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fw().SmbusProtocol(), nullptr);
  EXPECT_EQ(QueryPeiRecordSignature(), 0u);
  bool reported = false;
  for (const StatusCodeEvent &event : fw().listener().events()) {
    // The directories are part of the suffix, so an assert from a PeimEntry.cpp in another folder
    // would not count.
    reported |= event.kind == StatusCodeKind::kAssert &&
                std::string_view(event.file).ends_with("Smbus/Pei/PeimEntry.cpp");
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(fw().misuses().empty());
}

TEST_F(PeiStartupTest, AFailedRecordAllocationInstallsNothing) {
  // Set before Boot() so that the record's allocation fails. The test then checks that the status
  // is returned and that no PPI install was even tried.
  options.pei_alloc_fail_at = 1;
  EXPECT_EQ(Boot(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fw().recorder().Count("PEI.InstallPpi"), 0u);
  EXPECT_EQ(fw().SmbusProtocol(), nullptr);
  EXPECT_TRUE(fw().misuses().empty());
}

}  // namespace
}  // namespace kbolt::fw::testing
