// The eleven start-up steps, seen through the services they call and the reports the
// sequence makes when a step fails.
#include "Guid/EventGroup.h"
#include "Guid/TscFrequency.h"
#include "Platform/ServiceTables.h"
#include "tests/Support/FirmwareTestSupport.h"

namespace kbolt::fw::testing {
namespace {

using StartupTest = FirmwareTest;

// The log is checked in two ways: the first thirteen calls must match exactly, while the later
// ones need only appear in the given order, with other calls allowed between them.
TEST_F(StartupTest, StepsCallTheirServicesInOrderAndTheDriverEntryInstallsTheProtocol) {
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::vector<std::string> lines = fw().recorder().Lines();

  // Steps 2 to 5 belong to this module and have exactly these calls.
  const std::vector<std::string> module_steps = {
      "BS.LocateProtocol(gEfiSmmBase2ProtocolGuid)",
      "SmmBase2.GetSmstLocation",
      "BS.LocateProtocol(gEfiSmmAccess2ProtocolGuid)",
      "SmmAccess2.GetCapabilities(size=0 map=null)",
      "SMST.SmmAllocatePool(type=6 size=32)",
      "SmmAccess2.GetCapabilities(size=32 map)",
      "BS.LocateProtocol(gPcdProtocolGuid)",
      "BS.LocateProtocol(gEfiPcdProtocolGuid)",
      "BS.LocateProtocol(gGetPcdInfoProtocolGuid)",
      "BS.LocateProtocol(gEfiGetPcdInfoProtocolGuid)",
      "BS.LocateProtocol(gEfiSmmBase2ProtocolGuid)",
      "SmmBase2.InSmm",
      "SmmBase2.GetSmstLocation",
  };
  // Has to stop the test on a short log: the range built next would otherwise run past the end of
  // the vector.
  ASSERT_GE(lines.size(), module_steps.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + module_steps.size()),
            module_steps);
  // Then the debug level (7), the register-access protocol (9) and the driver entry.
  EXPECT_TRUE(InOrder(lines, {
                                 "SmmBase2.GetSmstLocation",
                                 "SMST.SmmLocateProtocol(gEfiSmmVariableProtocolGuid)",
                                 "SMST.SmmLocateProtocol(gRegisterAccessProtocolGuid)",
                                 "SMST.SmmAllocatePool(type=6 size=72)",
                                 "SMST.SmmInstallProtocolInterface(gEfiSmmSmbusProtocolGuid)",
                             }));
  // The image runs in SMM here, so the PCD step fetches the SMM table a second time, the last of
  // the exact calls above, and creates no address-change event.
  EXPECT_EQ(fw().recorder().Count("BS.CreateEventEx"), 0u);
  EXPECT_TRUE(fw().misuses().empty());
  EXPECT_TRUE(SequenceReports().empty());
  EXPECT_NE(fw().SmbusProtocol(), nullptr);

  // What the steps established.
  EXPECT_EQ(gImageHandle, fw().image_handle());
  EXPECT_EQ(gST, fw().system_table());
  EXPECT_EQ(gBS, fw().boot_services());
  EXPECT_EQ(gRT, fw().runtime_services());
  EXPECT_EQ(gSmst, fw().smst());
  // Asserted because the first element is read next. The size query answered 32 bytes, which is
  // one descriptor, hence a count of one.
  ASSERT_EQ(mSmramRangeCount, 1u);
  EXPECT_EQ(mSmramRanges[0].CpuStart, fw().smram().base());
  EXPECT_EQ(mSmramRanges[0].PhysicalSize, fw().smram().size());
}

// With no published frequency the start-up has to measure one against the board's timer and
// publish it itself, as a configuration table entry that points to a block in the boot pool.
TEST_F(StartupTest, WithoutAPublishedFrequencyTheEmptyBoardsTimerEndsTheMeasurement) {
  publish_tsc = false;
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const auto *published =
      static_cast<const UINT64 *>(fw().ConfigurationTable(gTscFrequencyTableGuid));
  ASSERT_NE(published, nullptr);
  EXPECT_TRUE(fw().boot_pool().IsLiveBlock(published));
  // A measured value is close but not exact, so one percent either way is accepted.
  EXPECT_NEAR(static_cast<double>(*published), static_cast<double>(EmptyBoardHardware::kTscHz),
              EmptyBoardHardware::kTscHz * 0.01);
}

// One fault and its expected trace. The arrange function gets the whole fixture rather than the
// options alone, because the topology HOB is switched off by a member of the fixture.
struct FailingStepCase {
  const char *name;
  void (*arrange)(FirmwareTest &test);
  std::vector<std::string> reports;
  // A call that a later step makes, to show the sequence went on.
  const char *later_call;
};

// A failed step leaves two reports, first the debug text with the status and then the assertion,
// so each case lists them in pairs. The line breaks belong to the message and are compared too.
const std::string kNotFound = "debug 80000000: \nASSERT_EFI_ERROR (Status = EFI_NOT_FOUND)\n";
const std::string kUnsupported = "debug 80000000: \nASSERT_EFI_ERROR (Status = EFI_UNSUPPORTED)\n";
const std::string kCheck = "assert: !EFI_ERROR (Status)";

class FailingStepTest : public FirmwareTest,
                        public ::testing::WithParamInterface<FailingStepCase> {};

// The fault has to be arranged before Boot, which runs the whole start-up. None of these faults is
// fatal: the entry still succeeds and the protocol is still installed.
TEST_P(FailingStepTest, IsReportedWithItsStatusAndTheSequenceGoesOn) {
  GetParam().arrange(*this);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  // Compared as a whole list, so an extra report from a later step fails the case as surely as a
  // missing one.
  EXPECT_EQ(SequenceReports(), GetParam().reports);
  EXPECT_TRUE(InOrder(
      fw().recorder().Lines(),
      {GetParam().later_call, "SMST.SmmInstallProtocolInterface(gEfiSmmSmbusProtocolGuid)"}));
  EXPECT_NE(fw().SmbusProtocol(), nullptr);
  EXPECT_TRUE(fw().misuses().empty());
}

// The second table fetch is the PCD step's own; the first, made by the SMM services step, must
// still succeed or the image would end with EFI_NOT_FOUND. Where register access is missing, the
// later call is the failing lookup itself, and the installation after it shows that the sequence
// went on.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    ::testing::Values(FailingStepCase{"PcdInSmmOwnTableFetchFails",
                                      [](FirmwareTest &t) { t.options.smst_location_fail_at = 2; },
                                      {kUnsupported, kCheck},
                                      "SMST.SmmLocateProtocol(gRegisterAccessProtocolGuid)"},
                      FailingStepCase{
                          "PcdOutsideSmmEventCreationFails",
                          [](FirmwareTest &t) {
                            // The event is created only outside SMM, so without this line the
                            // failing event status would never be met.
                            t.options.in_smm = FALSE;
                            t.options.create_event_status = EFI_OUT_OF_RESOURCES;
                          },
                          {"debug 80000000: \nASSERT_EFI_ERROR (Status = EFI_OUT_OF_RESOURCES)\n",
                           kCheck},
                          "SMST.SmmLocateProtocol(gRegisterAccessProtocolGuid)"},
                      FailingStepCase{"RegisterAccessMissing",
                                      [](FirmwareTest &t) { t.options.register_access = false; },
                                      {kNotFound, kCheck},
                                      "SMST.SmmLocateProtocol(gRegisterAccessProtocolGuid)"},
                      FailingStepCase{"TopologyHobMissing",
                                      [](FirmwareTest &t) { t.topology_hob = false; },
                                      {kUnsupported, kCheck},
                                      "SMST.SmmLocateProtocol(gRegisterAccessProtocolGuid)"},
                      FailingStepCase{"RegisterAccessAndTopologyMissing",
                                      [](FirmwareTest &t) {
                                        // Two faults in one start give both pairs of reports, in
                                        // the order of their steps: the first failure does not
                                        // hide the second.
                                        t.options.register_access = false;
                                        t.topology_hob = false;
                                      },
                                      {kNotFound, kCheck, kUnsupported, kCheck},
                                      "SMST.SmmLocateProtocol(gRegisterAccessProtocolGuid)"}),
    [](const ::testing::TestParamInfo<FailingStepCase> &info) { return info.param.name; });

// The SMM answer is kept as a BOOLEAN, not a bool, so that a case can carry the value 2 unchanged.
struct PcdEventCase {
  const char *name;
  BOOLEAN in_smm;
  EFI_MEMORY_TYPE code_type;
  bool event_expected;
};

class PcdEventTest : public FirmwareTest, public ::testing::WithParamInterface<PcdEventCase> {};

TEST_P(PcdEventTest, OnlyARuntimeImageOutsideSmmConvertsItsPointersAtTheAddressChange) {
  options.in_smm = GetParam().in_smm;
  options.image_code_type = GetParam().code_type;
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::size_t created = fw().recorder().Count("BS.CreateEventEx");
  ASSERT_EQ(created, GetParam().event_expected ? 1u : 0u);
  if (GetParam().event_expected) {
    EXPECT_TRUE(
        InOrder(fw().recorder().Lines(),
                {"BS.CreateEventEx(type=0x200 tpl=16 group=gEfiEventVirtualAddressChangeGuid)"}));
  }
  // Own SMST fetched only in SMM.
  EXPECT_EQ(fw().recorder().Count("SmmBase2.GetSmstLocation"), GetParam().in_smm == TRUE ? 2u : 1u);

  // Drops the start-up calls, so that what is counted below was caused by the signal alone. The
  // group is signalled in every case, and an image without the event must convert nothing.
  fw().recorder().Clear();
  fw().SignalEventGroup(gEfiEventVirtualAddressChangeGuid);
  EXPECT_EQ(fw().recorder().Count("RT.ConvertPointer"), GetParam().event_expected ? 4u : 0u);
  // Each pointer may be null (its lookup may have failed), so each conversion says so.
  const std::vector<std::string> lines = fw().recorder().Lines();
  // Disposition 1 marks a pointer as optional. This count equals the total above, so no conversion
  // was made without the mark.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "RT.ConvertPointer(disposition=1)"),
            GetParam().event_expected ? 4 : 0);
  EXPECT_TRUE(fw().misuses().empty());
}

// An answer of 2 is not equal to TRUE, so that image is treated as outside SMM: one table fetch
// instead of two, one event, and four conversions at the signal. Boot services code outside SMM
// gets neither the second fetch nor the event.
INSTANTIATE_TEST_SUITE_P(
    Images, PcdEventTest,
    ::testing::Values(PcdEventCase{"InSmmRuntimeCode", TRUE, EfiRuntimeServicesCode, false},
                      PcdEventCase{"OutsideSmmRuntimeCode", FALSE, EfiRuntimeServicesCode, true},
                      PcdEventCase{"OutsideSmmBootCode", FALSE, EfiBootServicesCode, false},
                      // A BOOLEAN counts as true only when it is 1.
                      PcdEventCase{"InSmmAnswerTwoIsNotTrue", 2, EfiRuntimeServicesCode, true}),
    [](const ::testing::TestParamInfo<PcdEventCase> &info) { return info.param.name; });

class RevisionTest : public FirmwareTest, public ::testing::WithParamInterface<UINT32> {};

// The revision is no condition for starting. The image also leaves the Unload member null and
// installs no protocol through the boot services.
TEST_P(RevisionTest, AnySystemTableRevisionIsAcceptedAndNoUnloadIsOffered) {
  options.system_table_revision = GetParam();
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_NE(fw().SmbusProtocol(), nullptr);
  EXPECT_EQ(fw().loaded_image().Unload, nullptr);
  EXPECT_EQ(fw().recorder().Count("BS.InstallProtocolInterface"), 0u);
}

// The major number sits in the upper 16 bits and the minor in the lower, so the middle values are
// 1.10 and 2.70; zero and all ones are the extremes.
INSTANTIATE_TEST_SUITE_P(Revisions, RevisionTest,
                         ::testing::Values(0u, (1u << 16) | 10u, (2u << 16) | 70u, 0xFFFFFFFFu));

}  // namespace
}  // namespace kbolt::fw::testing
