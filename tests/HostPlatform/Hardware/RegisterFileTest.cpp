// The controller's register file as software sees it through its ports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HardwareTestSupport.h"
#include "HostPlatform/Hardware/SensorDevice.h"

namespace kbolt::hw::testing {
namespace {

// Checks how the controller's registers respond to single reads and writes: which bits stick,
// which clear, and which accesses have side effects. SetUp enables the host and attaches one
// sensor at 0x48, so that a START has somebody to answer it. The tests then drive the ports
// directly or through Start and Run, and look at the read-back values and at the complaints and
// bus events in the sink. Most status checks mask INUSE, because reading HST_STS sets it.
class RegisterFileTest : public BoardTest {
 protected:
  void SetUp() override {
    EnableController();
    ASSERT_EQ(machine.bus(0).Attach(0x48, std::make_unique<SensorDevice>()), AttachResult::kOk);
  }
};

TEST_F(RegisterFileTest, InUseIsASemaphoreTakenByReadingStatus) {
  // A read returns the old value and then sets the bit. It is free here because EnableController
  // ended by writing 0xFF to HST_STS.
  EXPECT_EQ(Read(reg::kHstSts) & reg::kStsInUse, 0);  // found free, and now taken
  EXPECT_EQ(Read(reg::kHstSts) & reg::kStsInUse, reg::kStsInUse);
  EXPECT_EQ(Read(reg::kHstSts) & reg::kStsInUse, reg::kStsInUse);
  Write(reg::kHstSts, reg::kStsInUse);
  EXPECT_EQ(Read(reg::kHstSts) & reg::kStsInUse, 0);
}

// The datasheet's registers the model leaves out read 0, ignore writes and say so, each
// access once; a hole in the window is a guest error when written and reads 0 quietly.
TEST_F(RegisterFileTest, UnmodelledRegistersAndHolesAreToldApart) {
  for (uint8_t offset = 0; offset < reg::kWindowSize; ++offset) {
    // Wrapping the literal in std::string makes this compare the text.
    const bool listed = reg::RegisterName(offset) != std::string("reserved");
    if (listed && !reg::IsUnmodelledRegister(offset)) {
      continue;
    }
    SCOPED_TRACE(static_cast<int>(offset));
    sink.unimplemented.clear();
    sink.guest_errors.clear();
    EXPECT_EQ(Read(offset), 0);
    Write(offset, 0x5A);
    EXPECT_EQ(Read(offset), 0);
    // A listed register complains on all three accesses, read, write and read; a hole complains
    // only on the write.
    EXPECT_EQ(sink.unimplemented.size(), listed ? 3U : 0U);
    EXPECT_EQ(sink.guest_errors.size(), listed ? 0U : 1U);
  }
  // The loop relies on IsUnmodelledRegister to choose its offsets, so one register of each kind is
  // pinned here.
  EXPECT_TRUE(reg::IsUnmodelledRegister(reg::kPec));
  EXPECT_FALSE(reg::IsUnmodelledRegister(reg::kAuxCtl));
}

TEST_F(RegisterFileTest, StatusBitsAreWriteOneToClearAndBusyIsReadOnly) {
  // Raised before the transfer to show that the alert bit stands beside INTR and outlives it.
  machine.controller(0).RaiseSmbAlert();
  ASSERT_EQ(Run(reg::kProtoQuick, 0x48 << 1) & ~reg::kStsInUse, reg::kStsIntr | reg::kStsSmbAlert);

  Write(reg::kHstSts, reg::kStsIntr);  // clears exactly that bit
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, reg::kStsSmbAlert);
  Write(reg::kHstSts, 0x00);
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, reg::kStsSmbAlert);

  Start(reg::kProtoQuick, 0x48 << 1);
  Write(reg::kHstSts, 0xFF);  // neither clears BUSY nor stops a healthy transfer
  EXPECT_EQ(Read(reg::kHstSts) & reg::kStsHostBusy, reg::kStsHostBusy);
  // The 0xFF did clear SMB_ALERT, so only the INTR set later by the finishing transfer remains.
  EXPECT_EQ(WaitFinished() & ~reg::kStsInUse, reg::kStsIntr);
}

TEST_F(RegisterFileTest, StartReadsBackAsZeroAndOtherControlBitsStay) {
  Write(reg::kHstCnt, reg::kCntStart | reg::kCntLastByte | reg::kProtoWordData);
  // Because START reads as 0, a driver can read HST_CNT, add LAST_BYTE and write it back without
  // starting another transfer.
  EXPECT_EQ(Read(reg::kHstCnt), reg::kCntLastByte | reg::kProtoWordData);
}

TEST_F(RegisterFileTest, StartWithoutHostEnableDoesNothing) {
  machine.MmioWrite(Cfg(reg::kCfgHostConfig), 8, 0);
  sink.bus.clear();
  Start(reg::kProtoQuick, 0x48 << 1);
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, 0);
  // 1 ms is far longer than a quick command needs, about 110 us for 11 bit times, so a delayed
  // start would show up below.
  Delay(1000);
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, 0);
  EXPECT_TRUE(sink.bus.empty());
  ASSERT_EQ(sink.guest_errors.size(), 1U);
  EXPECT_NE(sink.guest_errors[0].find("HOST_EN"), std::string::npos);
}

TEST_F(RegisterFileTest, StartWhileBusyIsAGuestErrorAndIsIgnored) {
  Start(reg::kProtoWordData, 0x48 << 1 | 1, 0);
  // Counted after the first START, so any event added by the second one would change the number.
  const std::size_t events = sink.bus.size();
  Write(reg::kHstCnt, reg::kCntStart | reg::kProtoQuick);
  EXPECT_EQ(sink.bus.size(), events);
  EXPECT_EQ(sink.guest_errors.size(), 1U);
  // The INTR belongs to the word read, which carries on undisturbed.
  EXPECT_EQ(WaitFinished() & ~reg::kStsInUse, reg::kStsIntr);
}

TEST_F(RegisterFileTest, ReadingControlResetsTheBlockBufferIndex) {
  Write(reg::kAuxCtl, reg::kAuxCtlE32b);
  (void)Read(reg::kHstCnt);
  for (uint8_t b : {0x11, 0x22, 0x33}) {
    Write(reg::kHostBlockDb, b);
  }
  // Three writes moved the index to 3, a position not loaded, hence the 0x00 from the next read.
  EXPECT_EQ(machine.controller(0).block_index(), 3);
  // Without the reset, the next read continues past what was loaded.
  EXPECT_EQ(Read(reg::kHostBlockDb), 0x00);
  (void)Read(reg::kHstCnt);
  EXPECT_EQ(Read(reg::kHostBlockDb), 0x11);
  EXPECT_EQ(Read(reg::kHostBlockDb), 0x22);

  // The index wraps at 32 rather than running off the buffer.
  (void)Read(reg::kHstCnt);
  for (int i = 0; i < 32; ++i) {
    (void)Read(reg::kHostBlockDb);
  }
  // The 32 reads covered indexes 0 to 31, so this one is back at index 0.
  EXPECT_EQ(Read(reg::kHostBlockDb), 0x11);
}

TEST_F(RegisterFileTest, ReservedAndUnmodelledOffsets) {
  EXPECT_EQ(Read(0x01), 0x00);
  EXPECT_EQ(Read(0x1F), 0x00);
  Write(0x01, 0x5A);
  EXPECT_EQ(Read(0x01), 0x00);
  // Only the write to 0x01 counts; the reads of holes before and after it raise nothing.
  EXPECT_EQ(sink.guest_errors.size(), 1U);
  EXPECT_EQ(Read(reg::kSlvSts), 0x00);
  EXPECT_EQ(sink.unimplemented.size(), 1U);
  EXPECT_STREQ(sink.ports.back().reg, "SLV_STS");
  Write(reg::kAuxCtl, 0xFF);
  // Of the eight bits written, only AAC and E32B are kept.
  EXPECT_EQ(Read(reg::kAuxCtl), reg::kAuxCtlAac | reg::kAuxCtlE32b);
}

TEST_F(RegisterFileTest, KillAbandonsATransferAndBlocksStartUntilCleared) {
  Start(reg::kProtoWordData, 0x48 << 1 | 1, 0);
  Write(reg::kHstCnt, reg::kCntKill);
  // The kill takes a stop and a bit time (20 us at 100 kHz): busy first, then FAILED.
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, reg::kStsHostBusy);
  EXPECT_EQ(sink.bus.back().kind, BusEventKind::kAbandoned);
  // 30 us clears the 20 us that the kill occupies.
  Delay(30);
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, reg::kStsFailed);

  Write(reg::kHstSts, 0xFF);
  // With KILL set, the START beside it is not taken, so the status stays 0 instead of showing
  // HOST_BUSY.
  Write(reg::kHstCnt, reg::kCntKill | reg::kCntStart);
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, 0);
  Write(reg::kHstCnt, 0);
  EXPECT_EQ(Run(reg::kProtoQuick, 0x48 << 1) & ~reg::kStsInUse, reg::kStsIntr);
}

TEST_F(RegisterFileTest, ResetRestoresPowerOnValues) {
  Write(reg::kAuxCtl, reg::kAuxCtlAac);
  Write(reg::kHstD0, 0x12);
  (void)Read(reg::kHstSts);
  machine.controller(0).Reset();
  EXPECT_EQ(Read(reg::kAuxCtl), 0);
  EXPECT_EQ(Read(reg::kHstD0), 0);
  // Compared without a mask: the read before the reset took INUSE, so a 0 shows that the reset
  // released it.
  EXPECT_EQ(Read(reg::kHstSts), 0);
}

}  // namespace
}  // namespace kbolt::hw::testing
