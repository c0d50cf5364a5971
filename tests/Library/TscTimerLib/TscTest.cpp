// The TSC frequency, read from the configuration table or measured and published, and the
// delays timed by it.
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Library/TscTimerLib/TscTimerState.h"
#include "Platform/HobLib.h"
#include "tests/Support/ControllerTest.h"

namespace kbolt::test {
namespace {

constexpr uint64_t PM_ENABLE = 0x80000000 + 0xF8044;
constexpr uint64_t PM_PROGRAMMED_BASE = 0x80000000 + 0xF8040;
constexpr uint64_t PM_TIMER_BASE = 0x80000000 + 0xFA040;

class TscTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    mTscFrequency = 0;
    // The start-up has looked for the HOB list before this step: here there is none.
    SetHobList(nullptr);
  }

  // The configuration reads of a measurement with decoding already on, timer at Port.
  void ExpectTimerAt(uint16_t BaseRegister) {
    Hw.Expect(MmioRead(PM_ENABLE, 8, 0x80)).Expect(MmioRead(PM_TIMER_BASE, 16, BaseRegister));
  }

  // A PM timer that never moves, and configuration space answering as a plain store.
  void StickTheTimer() {
    Hw.SetMode(ScriptedHardware::Mode::RegisterFile);
    Hw.SetMemory(PM_ENABLE, 8, 0x80);
    Hw.SetMemory(PM_TIMER_BASE, 16, 0x0501);
    Hw.OnRead = [](const Access &Entry) -> std::optional<uint32_t> {
      if (Entry.Kind == AccessKind::PortRead32 && Entry.Address == 0x0508) {
        return 0x00123456;
      }
      return std::nullopt;
    };
  }

  uint64_t Published() const {
    const auto *Table = static_cast<const uint64_t *>(Boot.Find(gTscFrequencyTableGuid));
    return Table != nullptr ? *Table : 0;
  }
};

TEST_F(TscTest, PublishedFrequencyIsTakenAsItIs) {
  uint64_t Table = 3'000'000'000;
  Boot.AddEntry(gTscFrequencyTableGuid, &Table);
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, 3'000'000'000u);
  EXPECT_EQ(QueryTscFrequency(), 3'000'000'000u);
  EXPECT_TRUE(Hw.Log().empty());
  EXPECT_EQ(Boot.AllocateCalls, 0u);
  EXPECT_EQ(Boot.InstallTableCalls, 0u);
}

// The HOB of an earlier phase comes before the table: one rate for the whole boot. A HOB
// with a rate no TSC has, or too short to hold one, is passed over.
TEST_F(TscTest, RateInTheHobIsTakenBeforeTheTable) {
  struct alignas(8) HobList {
    EFI_HOB_GUID_TYPE Head;
    uint64_t Rate;
    EFI_HOB_GENERIC_HEADER End;
  };
  struct Case {
    uint16_t Length;
    uint64_t Rate;
    uint64_t Expected;
  };
  const uint64_t TableRate = 3'000'000'000;
  for (const Case &Each : {Case{32, 2'100'000'000, 2'100'000'000}, Case{32, 1, TableRate},
                           Case{24, 2'100'000'000, TableRate}}) {
    HobList List = {};
    List.Head.Header = {EFI_HOB_TYPE_GUID_EXTENSION, Each.Length, 0};
    List.Head.Name = gTscFrequencyTableGuid;
    List.Rate = Each.Rate;
    // A short HOB ends where its length says: the end HOB follows at once.
    auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<uint8_t *>(&List) +
                                                           Each.Length);
    *End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
    SetHobList(&List);
    uint64_t Table = TableRate;
    Boot.AddEntry(gTscFrequencyTableGuid, &Table);
    mTscFrequency = 0;
    EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
    EXPECT_EQ(QueryTscFrequency(), Each.Expected) << "HOB length " << Each.Length;
    EXPECT_FALSE(TscFrequencyMeasured());
    EXPECT_TRUE(Hw.Log().empty());
    EXPECT_EQ(Boot.AllocateCalls, 0u);
    EXPECT_EQ(Boot.InstallTableCalls, 0u);
    Boot.Entries.clear();
    Boot.Publish();
  }
}

// Two readings that do not end the loop, a pause after each; the third is 3580 ticks on.
TEST_F(TscTest, MeasuredFrequencyIsPublished) {
  ExpectTimerAt(0x0501);
  Hw.Expect(PortRead32(0x0508, 1000))
      .Expect(PortRead32(0x0508, 2000))
      .Expect(PortRead32(0x0508, 1000 + 3579))
      .Expect(PortRead32(0x0508, 1000 + 3580));
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(Hw.Pauses, 2u);
  const uint64_t Measured = 2 * Hw.TscPauseStep * 1000;
  EXPECT_EQ(mTscFrequency, Measured);
  EXPECT_EQ(Published(), Measured);
  EXPECT_EQ(Boot.AllocateCalls, 1u);
  EXPECT_EQ(Boot.InstallTableCalls, 1u);
  EXPECT_TRUE(Smst.Assertions.empty());
}

struct EnableCase {
  uint8_t EnableByte;
  bool Programs;
};
void PrintTo(const EnableCase &Case, std::ostream *Stream) {
  *Stream << std::hex << "enable 0x" << int{Case.EnableByte};
}

class PmEnableTest : public TscTest, public ::testing::WithParamInterface<EnableCase> {};

// Decoding found off: the default base goes into function 0, then the enable bit is ORed
// in; the timer is still read at the base of function 2.
TEST_P(PmEnableTest, ProgramsTheBaseOnlyWhenDecodingIsOff) {
  const EnableCase &Case = GetParam();
  Hw.Expect(MmioRead(PM_ENABLE, 8, Case.EnableByte));
  if (Case.Programs) {
    Hw.Expect(MmioWrite(PM_PROGRAMMED_BASE, 16, 0x0500))
        .Expect(MmioRead(PM_ENABLE, 8, Case.EnableByte))
        .Expect(MmioWrite(PM_ENABLE, 8, Case.EnableByte | 0x80));
  }
  Hw.Expect(MmioRead(PM_TIMER_BASE, 16, 0x1003))
      .Expect(PortRead32(0x1008, 0))
      .Expect(PortRead32(0x1008, 3580));
  MeasureTscFrequency();
}

INSTANTIATE_TEST_SUITE_P(EnableBytes, PmEnableTest,
                         ::testing::Values(EnableCase{0x80, false}, EnableCase{0xC3, false},
                                           EnableCase{0x05, true}, EnableCase{0x00, true},
                                           EnableCase{0x7F, true}));

struct PublishedCase {
  uint64_t Published;
  bool Used;
};
void PrintTo(const PublishedCase &Case, std::ostream *Stream) {
  *Stream << Case.Published << " Hz";
}

class PublishedFrequencyTest : public TscTest,
                               public ::testing::WithParamInterface<PublishedCase> {};

// Another module's entry is read, never replaced; a rate no TSC has (0 Hz, 1 Hz, 100 GHz,
// 2^40 Hz, 2^64 - 1, just outside 10 MHz-10 GHz) would cut the waits to nothing or stretch
// them to minutes or hours, so the driver measures its own instead.
TEST_P(PublishedFrequencyTest, OnlyAPlausibleRateIsTakenElseTheDriverMeasures) {
  uint64_t Table = GetParam().Published;
  Boot.AddEntry(gTscFrequencyTableGuid, &Table);
  if (!GetParam().Used) {
    ExpectTimerAt(0x0501);
    Hw.Expect(PortRead32(0x0508, 0)).Expect(PortRead32(0x0508, 1)).Expect(PortRead32(0x0508, 3580));
  }
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, GetParam().Used ? GetParam().Published : Hw.TscPauseStep * 1000);
  EXPECT_EQ(Published(), GetParam().Published);
  EXPECT_EQ(Boot.AllocateCalls, 0u);
  EXPECT_EQ(Boot.InstallTableCalls, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PublishedFrequencyTest,
    ::testing::Values(PublishedCase{10'000'000, true}, PublishedCase{10'000'000'000, true},
                      PublishedCase{0, false}, PublishedCase{1, false},
                      PublishedCase{9'999'999, false}, PublishedCase{10'000'000'001, false},
                      PublishedCase{100'000'000'000, false}, PublishedCase{1ull << 40, false},
                      PublishedCase{~0ull, false}));

struct UnusableBaseCase {
  uint16_t BaseRegister;
  const char *Why;
};
void PrintTo(const UnusableBaseCase &Case, std::ostream *Stream) {
  *Stream << Case.Why;
}

class UnusableTimerTest : public TscTest, public ::testing::WithParamInterface<UnusableBaseCase> {};

// A base nobody programmed, or one whose timer port wraps past 0xFFFF, would send the 32-bit
// reads to the legacy DMA registers at ports 0x0000-0x000F: no port is read, the fallback
// is kept and nothing is published.
TEST_P(UnusableTimerTest, NoPortIsReadAndTheFallbackIsKeptUnpublished) {
  Hw.Expect(MmioRead(PM_ENABLE, 8, 0x80))
      .Expect(MmioRead(PM_TIMER_BASE, 16, GetParam().BaseRegister));
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, TSC_FALLBACK_FREQUENCY);
  EXPECT_EQ(Boot.InstallTableCalls, 0u);
  EXPECT_TRUE(Boot.Blocks.empty());
}

INSTANTIATE_TEST_SUITE_P(Bases, UnusableTimerTest,
                         ::testing::Values(UnusableBaseCase{0x0000, "zero"},
                                           UnusableBaseCase{0x0003, "zero with low bits"},
                                           UnusableBaseCase{0xFFFF, "all ones"},
                                           UnusableBaseCase{0xFFF8, "port wraps"}));

// The highest base whose timer port still fits below 0x10000.
TEST_F(TscTest, HighestUsableBaseReadsTheTimerAt0xFFFC) {
  ExpectTimerAt(0xFFF4);
  Hw.Expect(PortRead32(0xFFFC, 0)).Expect(PortRead32(0xFFFC, 3580));
  MeasureTscFrequency();
}

// The timer runs but the TSC stands still: 0 Hz is no rate to wait by, so the fallback is
// used and not published.
TEST_F(TscTest, StoppedTscMeasuresNothingAndFallsBackUnpublished) {
  Hw.TscPauseStep = 0;
  ExpectTimerAt(0x0501);
  Hw.Expect(PortRead32(0x0508, 0)).Expect(PortRead32(0x0508, 3580));
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, TSC_FALLBACK_FREQUENCY);
  EXPECT_EQ(Boot.InstallTableCalls, 0u);
  EXPECT_TRUE(Boot.Blocks.empty());
}

// The elapsed count is taken modulo 2^24: from 0xFFFFF0, 0x000DEB is 3579 ticks on and
// keeps the loop going, 0x000DEC is 3580 ticks on and ends it.
TEST_F(TscTest, TimerWrapAt24Bits) {
  ExpectTimerAt(0x0501);
  Hw.Expect(PortRead32(0x0508, 0xFFFFF0))
      .Expect(PortRead32(0x0508, 0x000DEB))
      .Expect(PortRead32(0x0508, 0x000DEC));
  EXPECT_EQ(MeasureTscFrequency(), Hw.TscPauseStep * 1000);
  EXPECT_EQ(Hw.Pauses, 1u);
}

// A timer that never moves while the TSC runs: the loop ends once the TSC has gone
// TSC_MEASURE_TICK_LIMIT ticks, and the fallback is used but not published. The timer is
// read no more than that: the start, and one reading per pause plus the last.
TEST_F(TscTest, StuckTimerEndsByTscTicksAndFallsBack) {
  StickTheTimer();
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, TSC_FALLBACK_FREQUENCY);
  EXPECT_EQ(Hw.Pauses, TSC_MEASURE_TICK_LIMIT / Hw.TscPauseStep + 1);
  EXPECT_EQ(Hw.CountOf(AccessKind::PortRead32), Hw.Pauses + 2);
  EXPECT_EQ(Boot.InstallTableCalls, 0u);
  EXPECT_EQ(Boot.FreeCalls, 1u);
  EXPECT_TRUE(Boot.Blocks.empty());
  EXPECT_TRUE(Smst.Assertions.empty());
}

// Giving back the unused block is checked like every other release.
TEST_F(TscTest, FailedReleaseOfTheUnpublishedBlockIsReported) {
  Boot.FreeStatus = EFI_INVALID_PARAMETER;
  Hw.Expect(MmioRead(PM_ENABLE, 8, 0x80)).Expect(MmioRead(PM_TIMER_BASE, 16, 0));
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, TSC_FALLBACK_FREQUENCY);
  EXPECT_EQ(Boot.FreeCalls, 1u);
  EXPECT_EQ(Smst.Assertions, std::vector<std::string>{"!EFI_ERROR (Status)"});
}

// Neither the timer nor the TSC moves: the number of readings ends the loop.
TEST_F(TscTest, StuckTimerAndTscEndByReadings) {
  StickTheTimer();
  Hw.KeepLog = false;
  Hw.TscPauseStep = 0;
  EXPECT_EQ(MeasureTscFrequency(), TSC_FALLBACK_FREQUENCY);
  EXPECT_EQ(Hw.Pauses, TSC_MEASURE_READ_LIMIT);
}

// Nothing to store the value in: the measurement is kept in mTscFrequency only.
TEST_F(TscTest, FailedAllocationKeepsTheMeasurement) {
  Boot.AllocateStatus = EFI_OUT_OF_RESOURCES;
  ExpectTimerAt(0x0501);
  Hw.Expect(PortRead32(0x0508, 0)).Expect(PortRead32(0x0508, 10)).Expect(PortRead32(0x0508, 3590));
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, Hw.TscPauseStep * 1000);
  EXPECT_EQ(Boot.InstallTableCalls, 0u);
  EXPECT_EQ(Smst.Assertions, std::vector<std::string>{"!EFI_ERROR (Status)"});
}

// An entry with no table behind it: reported, measured, and left as it is.
TEST_F(TscTest, NullTableEntryIsMeasuredNotRead) {
  Boot.AddEntry(gTscFrequencyTableGuid, nullptr);
  ExpectTimerAt(0x0501);
  Hw.Expect(PortRead32(0x0508, 0)).Expect(PortRead32(0x0508, 100)).Expect(PortRead32(0x0508, 3580));
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, Hw.TscPauseStep * 1000);
  EXPECT_EQ(Smst.Assertions, std::vector<std::string>{"TscFrequency != ((void *) 0)"});
  EXPECT_EQ(Boot.AllocateCalls, 0u);
  EXPECT_EQ(Boot.InstallTableCalls, 0u);
  EXPECT_EQ(Boot.Find(gTscFrequencyTableGuid), nullptr);
}

class RewrittenTableTest : public TscTest, public ::testing::WithParamInterface<uint64_t> {};

// The installation runs other modules' notifications, and the table is ordinary
// boot-services memory: whatever it holds afterwards, the driver waits by what it measured.
TEST_P(RewrittenTableTest, TheDriverKeepsTheMeasuredRate) {
  const uint64_t Rewritten = GetParam();
  Boot.OnInstallTable = [Rewritten](VOID *Table) { *static_cast<uint64_t *>(Table) = Rewritten; };
  ExpectTimerAt(0x0501);
  Hw.Expect(PortRead32(0x0508, 0)).Expect(PortRead32(0x0508, 0)).Expect(PortRead32(0x0508, 4000));
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(Published(), Rewritten);
  EXPECT_EQ(mTscFrequency, Hw.TscPauseStep * 1000);
}

INSTANTIATE_TEST_SUITE_P(Values, RewrittenTableTest, ::testing::Values(0, 1, UINT64_MAX));

TEST_F(TscTest, FailedPublicationStillSetsTheFrequency) {
  Boot.InstallTableStatus = EFI_OUT_OF_RESOURCES;
  ExpectTimerAt(0x0501);
  Hw.Expect(PortRead32(0x0508, 0)).Expect(PortRead32(0x0508, 0)).Expect(PortRead32(0x0508, 4000));
  EXPECT_EQ(TscFrequencyInit(), EFI_SUCCESS);
  EXPECT_EQ(mTscFrequency, Hw.TscPauseStep * 1000);
  EXPECT_EQ(Boot.InstallTableCalls, 1u);
  EXPECT_TRUE(Smst.Assertions.empty());
}

// With a TSC that moves one tick per pause, a wait of N ticks ends at the first reading
// above entry + N.
TEST_F(TscTest, WaitEndsAtTheFirstReadingPastTheEnd) {
  Hw.TscPauseStep = 1;
  Hw.Tsc = 1000;
  EXPECT_EQ(TscWaitTicks(25000), 1000u + 25001u);
  EXPECT_EQ(Hw.Pauses, 25001u);
}

TEST_F(TscTest, DelayOf10MicrosecondsAt2500MHzWaits25000Ticks) {
  mTscFrequency = 2'500'000'000;
  Hw.TscPauseStep = 1;
  Hw.Tsc = 77;
  EXPECT_EQ(DelayMicroseconds(10), 10u);
  EXPECT_EQ(Hw.Tsc, 77u + 25001u);
}

// Zero ticks still waits for one reading larger than the one taken on entry.
TEST_F(TscTest, DelayOfZeroWaitsForTheNextTick) {
  mTscFrequency = 2'500'000'000;
  Hw.TscPauseStep = 1;
  EXPECT_EQ(DelayMicroseconds(0), 0u);
  EXPECT_EQ(Hw.Pauses, 1u);
  Hw.TscReadStep = 1;
  Hw.Pauses = 0;
  EXPECT_EQ(DelayMicroseconds(0), 0u);
  EXPECT_EQ(Hw.Pauses, 0u);
}

// Every delay returns its argument, also when frequency x microseconds wraps (and the wait
// becomes short: 1290 ticks here).
TEST_F(TscTest, EveryDelayReturnsItsArgument) {
  mTscFrequency = 2'500'000'000;
  Hw.TscPauseStep = 100;
  for (const uint64_t Microseconds : {0ull, 1ull, 10ull, 7'378'697'630ull}) {
    EXPECT_EQ(DelayMicroseconds(Microseconds), Microseconds);
  }
  EXPECT_EQ(Hw.Pauses, 1u + 26u + 251u + 13u);
}

// Elapsed ticks are compared, so a wait that starts just below 2^64 still lasts its ticks
// instead of ending at once on an end value that wrapped.
TEST_F(TscTest, WaitAcrossTheTscWrapLastsItsTicks) {
  Hw.TscPauseStep = 1;
  Hw.Tsc = ~0ull - 10;
  EXPECT_EQ(TscWaitTicks(100), ~0ull - 10 + 101);
  EXPECT_EQ(Hw.Pauses, 101u);
}

// A counter that has stopped does not hold the wait for ever.
TEST_F(TscTest, StoppedTscEndsTheWaitByReadings) {
  Hw.TscPauseStep = 0;
  EXPECT_EQ(TscWaitTicks(0), 0u);
  EXPECT_EQ(Hw.Pauses, 1023u);
  Hw.Pauses = 0;
  TscWaitTicks(3);
  EXPECT_EQ(Hw.Pauses, 4u * 1024u - 1u);
}

}  // namespace
}  // namespace kbolt::test
