// The preparation, the idle check and the completion wait around every transaction.
#include "Smbus/Controller/SmbusPrepare.h"
#include "Smbus/Controller/SmbusWaitDone.h"
#include "tests/Support/ControllerTest.h"

namespace kbolt::test {
namespace {

struct PrepareCase {
  uint8_t CommandIn;
  uint8_t CommandOut;
  uint8_t HostConfigIn;
  uint8_t HostConfigOut;  // after the preparation
  uint8_t HostModeOut;    // after the host mode is set, once the controller is taken
};
void PrintTo(const PrepareCase &Case, std::ostream *Stream) {
  *Stream << std::hex << "command 0x" << int{Case.CommandIn} << " host 0x"
          << int{Case.HostConfigIn};
}

class PrepareTest : public ControllerTest, public ::testing::WithParamInterface<PrepareCase> {};

// I/O decoding and host enable on, every other bit kept and no port written: the controller
// may still be another agent's, and its SMI and I2C enables and status bits are its own.
// Each byte is read and written back on every call, also when nothing changes.
TEST_P(PrepareTest, OnlySetsDecodingAndHostEnable) {
  const PrepareCase &Case = GetParam();
  Hw.Expect(MmioRead(CONFIG0 + 0x04, 8, Case.CommandIn))
      .Expect(MmioWrite(CONFIG0 + 0x04, 8, Case.CommandOut))
      .Expect(MmioRead(CONFIG0 + 0x40, 8, Case.HostConfigIn))
      .Expect(MmioWrite(CONFIG0 + 0x40, 8, Case.HostConfigOut));
  SmbusPrepareController(0);
  EXPECT_EQ(RegisterAccess.Calls, 1u);
}

// Once taken, bits 1 and 2 (SMI enable, I2C enable) are cleared and bits 0 and 3-7 kept.
TEST_P(PrepareTest, HostModeClearsSmiAndI2cEnable) {
  const PrepareCase &Case = GetParam();
  Hw.Expect(MmioRead(CONFIG0 + 0x40, 8, Case.HostConfigOut))
      .Expect(MmioWrite(CONFIG0 + 0x40, 8, Case.HostModeOut));
  SmbusSetHostMode(0);
  EXPECT_EQ(RegisterAccess.Calls, 1u);
}

INSTANTIATE_TEST_SUITE_P(ConfigurationBytes, PrepareTest,
                         ::testing::Values(PrepareCase{0x02, 0x03, 0x07, 0x07, 0x01},
                                           PrepareCase{0x00, 0x01, 0x00, 0x01, 0x01},
                                           PrepareCase{0x00, 0x01, 0xF0, 0xF1, 0xF1},
                                           PrepareCase{0x07, 0x07, 0xFF, 0xFF, 0xF9},
                                           PrepareCase{0x01, 0x01, 0x06, 0x07, 0x01}));

struct IdleCase {
  uint8_t Status;
  EFI_STATUS Result;
  int Written;  // the value written to SMB_STATUS, or -1 for no write
};
void PrintTo(const IdleCase &Case, std::ostream *Stream) {
  *Stream << std::hex << "status 0x" << int{Case.Status};
}

class IdleTest : public ControllerTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleTest, RefusesAClaimedOrBusyController) {
  const IdleCase &Case = GetParam();
  Script Expected;
  Expected.Read(SMB_STATUS, Case.Status);
  if (Case.Written >= 0) {
    Expected.Write(SMB_STATUS, static_cast<uint8_t>(Case.Written));
  }
  Hw.Expect(Expected);
  EXPECT_EQ(SmbusCheckIdle(0), Case.Result);
}

// In use wins over busy, and leaves the other agent's bits alone. A transfer running with
// the semaphore free is not the driver's: only the claim the status read took is given back
// (0x40), none of the transfer's bits. A leftover status is cleared by writing back what was
// read, but SMBALERT (0x20), which belongs to the handler of the alert.
INSTANTIATE_TEST_SUITE_P(
    Statuses, IdleTest,
    ::testing::Values(IdleCase{0x42, EFI_TIMEOUT, -1}, IdleCase{0x41, EFI_TIMEOUT, -1},
                      IdleCase{0x40, EFI_TIMEOUT, -1}, IdleCase{0x03, EFI_TIMEOUT, 0x40},
                      IdleCase{0x01, EFI_TIMEOUT, 0x40}, IdleCase{0x8F, EFI_TIMEOUT, 0x40},
                      IdleCase{0x06, EFI_SUCCESS, 0x06}, IdleCase{0x00, EFI_SUCCESS, 0x00},
                      IdleCase{0x20, EFI_SUCCESS, 0x00}, IdleCase{0xBE, EFI_SUCCESS, 0x9E}));

using WaitDoneTest = ControllerTest;

TEST_F(WaitDoneTest, FinishingStatusOnTheFirstReadEndsWithoutAPause) {
  for (const uint8_t Finished : {0x02, 0x84, 0x04, 0x08, 0x80}) {
    Hw.Expect(Script().Read(SMB_STATUS, Finished));
    UINT8 Status = 0;
    EXPECT_TRUE(SmbusWaitDone(0, &Status));
    EXPECT_EQ(Status, Finished);
    Hw.VerifyAndClear();
  }
  EXPECT_EQ(Hw.Pauses, 0u);
}

// Every miss costs one 10 us delay (one pause of the scripted clock).
TEST_F(WaitDoneTest, PausesAfterEachMissOnly) {
  Hw.Expect(Script()
                .Read(SMB_STATUS, 0x01)
                .Read(SMB_STATUS, 0x41)
                .Read(SMB_STATUS, 0x30)
                .Read(SMB_STATUS, 0x03));
  UINT8 Status = 0;
  EXPECT_TRUE(SmbusWaitDone(0, &Status));
  EXPECT_EQ(Status, 0x03);
  EXPECT_EQ(Hw.Pauses, 3u);
}

class WaitDoneLimitTest : public ControllerTest, public ::testing::WithParamInterface<uint8_t> {};

// Bits 0x71 never end the wait: 100000 reads, each followed by a pause, then FALSE with the
// last value read in the status byte.
TEST_P(WaitDoneLimitTest, GivesUpAfterThePollLimit) {
  const uint8_t Stuck = GetParam();
  Script Expected;
  for (UINT32 Poll = 0; Poll + 1 < SMB_POLL_LIMIT; Poll++) {
    Expected.Read(SMB_STATUS, Stuck);
  }
  Expected.Read(SMB_STATUS, Stuck | 0x01);
  Hw.Expect(Expected);
  // A pause of 1000 ticks: each 10-microsecond delay (25000 ticks at 2.5 GHz) takes 26,
  // so the TSC shows how long the driver waited, not how many pauses the fixture made.
  Hw.TscPauseStep = 1000;
  UINT8 Status = 0;
  EXPECT_FALSE(SmbusWaitDone(0, &Status));
  EXPECT_EQ(Status, Stuck | 0x01);
  EXPECT_EQ(RegisterAccess.Calls, SMB_POLL_LIMIT);
  // At least a second of TSC time went by, and no more than the delays' rounding adds.
  EXPECT_GE(Hw.Tsc, SMB_POLL_LIMIT * 25000ull);
  EXPECT_LE(Hw.Tsc, SMB_POLL_LIMIT * 26000ull);
}

INSTANTIATE_TEST_SUITE_P(NonFinishingBits, WaitDoneLimitTest,
                         ::testing::Values(0x01, 0x40, 0x10, 0x20, 0x00));

TEST_F(WaitDoneTest, NullStatusByteStillWaits) {
  Hw.Expect(Script().Read(SMB_STATUS, 0x00).Read(SMB_STATUS, 0x02));
  EXPECT_TRUE(SmbusWaitDone(0, nullptr));
  EXPECT_EQ(Hw.Pauses, 1u);
}

}  // namespace
}  // namespace kbolt::test
