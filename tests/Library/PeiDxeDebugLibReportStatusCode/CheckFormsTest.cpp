// The three check forms and what DebugAssert does after its report under each property mask.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "DebugLib.h"
#include "KestrelBoltSettings.h"
#include "tests/Support/DiagnosticsTest.h"

namespace kbolt::diagnostics_test {
namespace {

class StatusCheckIgnores : public DiagnosticsTest,
                           public ::testing::WithParamInterface<EFI_STATUS> {};

TEST_P(StatusCheckIgnores, StatusWithoutTheHighBit) {
  ASSERT_EFI_ERROR(GetParam());
  EXPECT_TRUE(Firmware->Reports.empty());
}

// The last value has every bit set except the highest, the largest status that still does not
// count as an error.
INSTANTIATE_TEST_SUITE_P(NonErrors, StatusCheckIgnores,
                         ::testing::Values(EFI_SUCCESS, EFI_STATUS{1}, EFI_STATUS{~MAX_BIT}));

TEST_F(DiagnosticsTest, StatusCheckOnErrorReportsMessageThenAssertion) {
  // Relies on the check standing on the very next line; anything put between the two breaks the
  // line comparison below.
  const UINTN Line = __LINE__ + 1;
  ASSERT_EFI_ERROR(EFI_NOT_FOUND);

  ASSERT_EQ(Firmware->Reports.size(), 2u);
  const CapturedReport &Message = Firmware->Reports[0];
  ASSERT_TRUE(Message.IsMessage);
  EXPECT_EQ(Message.Level, 0x80000000u);
  EXPECT_STREQ(Message.Format, "\nASSERT_EFI_ERROR (Status = %r)\n");
  // The argument is the raw status; its name appears only once %r has been formatted into the
  // message.
  EXPECT_EQ(Message.Arguments, std::vector<UINT64>{EFI_NOT_FOUND});
  EXPECT_EQ(Message.Message, "\nASSERT_EFI_ERROR (Status = EFI_NOT_FOUND)\n");
  const CapturedReport &Assertion = Firmware->Reports[1];
  ASSERT_TRUE(Assertion.IsAssertion);
  EXPECT_EQ(Assertion.Expression, "!EFI_ERROR (Status)");
  EXPECT_EQ(Assertion.File, __FILE__);
  EXPECT_EQ(Assertion.Line, Line);
}

// Of the five checks the second and fourth hold and must stay silent. The other three report in
// the order written, the pointer check adding its comparison to the name it was given.
TEST_F(DiagnosticsTest, ConditionChecksReportTheirTextAsWritten) {
  const int Count = 3;
  const void *Pointer = nullptr;
  ASSERT(Count == 2);
  ASSERT(Count == 3);
  ASSERT_NOT_NULL(Pointer);
  ASSERT_NOT_NULL(&Count);
  ASSERT_UNREACHABLE();

  const auto Assertions = Firmware->Assertions();
  ASSERT_EQ(Assertions.size(), 3u);
  EXPECT_EQ(Assertions[0].Expression, "Count == 2");
  EXPECT_EQ(Assertions[1].Expression, "Pointer != ((void *) 0)");
  EXPECT_EQ(Assertions[2].Expression, "((BOOLEAN)(0==1))");
  EXPECT_EQ(Firmware->Reports.size(), 3u);
}

struct LevelCase {
  UINTN Level;
  BOOLEAN Allowed;
};

class FixedPrintMask : public ::testing::TestWithParam<LevelCase> {};

// One bit shared with the fixed mask is enough: 0x30 is refused, but 0x31 passes because of bit 0.
// Level 0 shares nothing and is refused.
TEST_P(FixedPrintMask, AdmitsLevelsSharingABit) {
  EXPECT_EQ(DebugLevelAllowed(GetParam().Level), GetParam().Allowed);
}

INSTANTIATE_TEST_SUITE_P(Levels, FixedPrintMask,
                         ::testing::Values(LevelCase{0x00000030, FALSE},
                                           LevelCase{0x00600000, FALSE},
                                           LevelCase{0x00000000, FALSE},
                                           LevelCase{0x80000000, TRUE}, LevelCase{0x00800000, TRUE},
                                           LevelCase{0x00000031, TRUE}));

TEST_F(DiagnosticsTest, ChecksEvaluateNothingWithAssertionsOff) {
  int Evaluated = 0;
  // Counts its calls, so the test shows that a disabled check does not even evaluate its operand
  // and side effects in it would be lost.
  auto Touch = [&Evaluated](EFI_STATUS Status) {
    Evaluated++;
    return Status;
  };
  // Mask 0x06 has bit 0 clear, the bit that turns assertions on.
  ASSERT_TEXT_IN(0x06, Touch(0) != 0, "never");
  ASSERT_EFI_ERROR_IN(0x06, Touch(EFI_NOT_FOUND));
  ASSERT_UNREACHABLE_IN(0x06);

  EXPECT_EQ(Evaluated, 0);
  EXPECT_TRUE(Firmware->Reports.empty());
  EXPECT_EQ(Firmware->SmmAllocations, 0);
}

TEST_F(DiagnosticsTest, StatusCheckWithoutMessagesReportsOnlyTheAssertion) {
  // Mask 0x05 keeps assertions on but has bit 1 clear, which drops the status message that would
  // otherwise come first.
  ASSERT_EFI_ERROR_IN(0x05, EFI_NOT_FOUND);

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  EXPECT_EQ(Firmware->Reports[0].Expression, "!EFI_ERROR (Status)");
}

// --- after the report

int gBreaks;
// Global like gBreaks, because the stop functions take no arguments and have nowhere else to
// count.
int gHalts;
VOID CountBreak() {
  gBreaks++;
}
// Returns, unlike a real halt, so the test can go on and look at the reports.
VOID CountHalt() {
  gHalts++;
}

struct StopCase {
  UINT8 Mask;
  int Breaks;
  int Halts;
  // Whether a second report, naming the function and the mask, comes before the halt.
  bool HaltMessage;
};

class AssertionStop : public DiagnosticsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(AssertionStop, FollowsThePropertyMask) {
  // The counters outlive a single case, so each one has to clear them first.
  gBreaks = gHalts = 0;
  const StopCase &Case = GetParam();
  DebugAssertIn(Case.Mask, DEBUG_ASSERT_STOP{CountBreak, CountHalt}, "Site.c", 9, "X");

  EXPECT_EQ(gBreaks, Case.Breaks);
  EXPECT_EQ(gHalts, Case.Halts);
  ASSERT_EQ(Firmware->Reports.size(), Case.HaltMessage ? 2u : 1u);
  EXPECT_EQ(Firmware->Reports[0].Expression, "X");
  if (Case.HaltMessage) {
    const CapturedReport &Message = Firmware->Reports[1];
    EXPECT_EQ(Message.Level, 0x00800000u);
    EXPECT_STREQ(Message.Format,
                 "\n Line:(%ld)--Funname:[%a] PcdGet8(PcdDebugPropertyMask) == 0x%x\n");
    ASSERT_EQ(Message.Arguments.size(), 3u);
    // Arguments are captured as 64-bit integers, so the %a argument is an address that must be
    // turned back into a string pointer.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Message.Arguments[1])), "DebugAssert");
    EXPECT_EQ(Message.Arguments[2], Case.Mask);
  }
}

// Bit 0x10 breaks and bit 0x20 halts; with both set, as in 0x37, only the break happens. The halt
// message also needs bit 0x02, so 0x25 halts without one.
INSTANTIATE_TEST_SUITE_P(Masks, AssertionStop,
                         ::testing::Values(StopCase{0x07, 0, 0, false}, StopCase{0x17, 1, 0, false},
                                           StopCase{0x27, 0, 1, true}, StopCase{0x37, 1, 0, false},
                                           StopCase{0x25, 0, 1, false}),
                         [](const ::testing::TestParamInfo<StopCase> &Info) {
                           return "Mask" + std::to_string(Info.param.Mask);
                         });

// The type a signal handler may write while the interrupted code reads it.
volatile sig_atomic_t gTraps;
void OnTrap(int) {
  gTraps = gTraps + 1;
}

TEST_F(DiagnosticsTest, BreakpointTrapsAndReturns) {
  struct sigaction Catch = {}, Previous = {};
  Catch.sa_handler = OnTrap;
  sigemptyset(&Catch.sa_mask);
  // Must be in place before the breakpoint, since the default action of SIGTRAP ends the process.
  ASSERT_EQ(sigaction(SIGTRAP, &Catch, &Previous), 0);
  gTraps = 0;
  gHalts = 0;

  DebugAssertIn(0x17, DEBUG_ASSERT_STOP{BreakIntoDebugger, CountHalt}, "Site.c", 1, "X");

  // Restored before the expectations, so a later trap in this process is handled as it was before.
  sigaction(SIGTRAP, &Previous, nullptr);
  // One trap, and control came back to this point: the break does not fall through into the halt.
  EXPECT_EQ(gTraps, 1);
  EXPECT_EQ(gHalts, 0);
  EXPECT_EQ(Firmware->Reports.size(), 1u);
}

using DiagnosticsDeathTest = DiagnosticsTest;

TEST_F(DiagnosticsDeathTest, HaltAfterTheHaltMessageNeverReturns) {
  // The death test matches its pattern against the child's stderr, so the halt message has to be
  // echoed there.
  Firmware->EchoMessagesToStderr = true;
  // Only the alarm ends a halted processor; returning would exit normally instead.
  EXPECT_EXIT(
      {
        alarm(1);
        DebugAssertIn(0x27, DEBUG_ASSERT_STOP{CountBreak, HaltForever}, "Site.c", 1, "X");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGALRM),
      "Funname:\\[DebugAssert\\] PcdGet8\\(PcdDebugPropertyMask\\) == 0x27");
}

}  // namespace
}  // namespace kbolt::diagnostics_test
