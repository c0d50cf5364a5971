// Each protocol as a driver runs it, judged by what the devices end up holding, what the
// registers return, what went over the wire and how long it took.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "HardwareTestSupport.h"
#include "HostPlatform/Hardware/BlockDevice.h"
#include "HostPlatform/Hardware/Crc8.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/SensorDevice.h"

namespace kbolt::hw::testing {
namespace {

// Runs SMBus and I2C transfers through the controller's ports against a simulated EEPROM, two
// sensors and two block devices, one of each pair with PEC. A transfer goes from register writes
// and a START bit to the wire, and WaitFinished polls until a finishing bit shows. The tests then
// compare the status, the data registers, the recorded bus events and the devices' own contents,
// reached through pointers the fixture keeps. Status has to be cleared between two transfers of
// one test, or the poll would stop at the old result.
constexpr uint8_t kEeprom = 0x50;
constexpr uint8_t kSensor = 0x48;
constexpr uint8_t kPecSensor = 0x49;
constexpr uint8_t kBlock = 0x2C;
constexpr uint8_t kPecBlock = 0x2D;
constexpr uint8_t kAbsent = 0x33;

// Address byte for a read: the 7-bit address moves up one and bit 0 is set, so 0x48 becomes 0x91.
// W leaves bit 0 clear and gives 0x90.
constexpr uint8_t R(uint8_t address) {
  return static_cast<uint8_t>(address << 1 | 1);
}
constexpr uint8_t W(uint8_t address) {
  return static_cast<uint8_t>(address << 1);
}

using Bytes = std::vector<uint8_t>;

class ProtocolTest : public BoardTest {
 protected:
  void SetUp() override {
    // Has to precede any transfer: without HOST_EN the controller ignores START.
    EnableController();
    const uint8_t rom[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5};
    // The index is the register number and the low byte travels first, so reading word 1 (0xBEEF)
    // puts 0xEF in HST_D0 and 0xBE in HST_D1.
    const uint16_t words[] = {0x1234, 0xBEEF, 0x0102};
    auto eeprom_device = std::make_unique<EepromDevice>(256, rom);
    auto sensor_device = std::make_unique<SensorDevice>(false, words);
    auto pec_sensor_device = std::make_unique<SensorDevice>(true, words);
    auto block_device = std::make_unique<BlockDevice>(false);
    auto pec_block_device = std::make_unique<BlockDevice>(true);
    // Taken before the std::move calls below, which leave the local unique_ptrs empty.
    eeprom = eeprom_device.get();
    sensor = sensor_device.get();
    pec_sensor = pec_sensor_device.get();
    block = block_device.get();
    pec_block = pec_block_device.get();
    I2cBus &bus = machine.bus(0);
    ASSERT_EQ(bus.Attach(kEeprom, std::move(eeprom_device)), AttachResult::kOk);
    ASSERT_EQ(bus.Attach(kSensor, std::move(sensor_device)), AttachResult::kOk);
    ASSERT_EQ(bus.Attach(kPecSensor, std::move(pec_sensor_device)), AttachResult::kOk);
    ASSERT_EQ(bus.Attach(kBlock, std::move(block_device)), AttachResult::kOk);
    ASSERT_EQ(bus.Attach(kPecBlock, std::move(pec_block_device)), AttachResult::kOk);
  }

  // The status a transfer finished with, without INUSE, which the polling itself sets.
  uint8_t Finish() { return WaitFinished() & static_cast<uint8_t>(~reg::kStsInUse); }
  // CRC_ERROR sits in AUX_STS, so it takes its own write. The 0xFF also releases INUSE, which
  // polling had taken.
  void Clear() {
    Write(reg::kHstSts, 0xFF);
    Write(reg::kAuxSts, reg::kAuxStsCrcError);
  }
  // E32B comes first so that HOST_BLOCK_DB reaches the 32-byte buffer, and the HST_CNT read puts
  // the index back to 0. AUX_CTL is left at E32B alone, so a caller that wants PEC must set AAC
  // afterwards. Bytes beyond the loaded ones keep their old values.
  void LoadBlock(const Bytes &bytes) {
    Write(reg::kAuxCtl, reg::kAuxCtlE32b);
    (void)Read(reg::kHstCnt);
    for (uint8_t b : bytes) {
      Write(reg::kHostBlockDb, b);
    }
  }
  // Reads on from the current index without resetting it. The callers rely on the HST_CNT read
  // that Start made before the transfer.
  Bytes ReadBlock(std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
      bytes.push_back(Read(reg::kHostBlockDb));
    }
    return bytes;
  }

  // Non-owning views, null until SetUp has run; the devices themselves are handed to the bus.
  EepromDevice *eeprom = nullptr;
  SensorDevice *sensor = nullptr;
  SensorDevice *pec_sensor = nullptr;
  BlockDevice *block = nullptr;
  BlockDevice *pec_block = nullptr;
};

TEST_F(ProtocolTest, SimpleProtocolsAgainstDeviceContents) {
  struct Case {
    const char *name;
    uint8_t protocol;
    uint8_t address_byte;
    uint8_t command, d0, d1;
    uint8_t status;
    // Expected data registers. Where nobody answers they stay at the 0 that Start wrote; a receive
    // byte gets 0x34, the low byte of word 0.
    uint8_t d0_after, d1_after;
  };
  const Case cases[] = {
      {"quick write", reg::kProtoQuick, W(kSensor), 0, 0, 0, reg::kStsIntr, 0, 0},
      {"quick read", reg::kProtoQuick, R(kSensor), 0, 0, 0, reg::kStsIntr, 0, 0},
      {"quick to nobody", reg::kProtoQuick, W(kAbsent), 0, 0, 0, reg::kStsDevErr, 0, 0},
      {"receive byte", reg::kProtoByte, R(kSensor), 0, 0, 0, reg::kStsIntr, 0x34, 0},
      {"read byte", reg::kProtoByteData, R(kSensor), 1, 0, 0, reg::kStsIntr, 0xEF, 0},
      {"read word", reg::kProtoWordData, R(kSensor), 1, 0, 0, reg::kStsIntr, 0xEF, 0xBE},
      {"read word from nobody", reg::kProtoWordData, R(kAbsent), 1, 0, 0, reg::kStsDevErr, 0, 0},
      {"process call", reg::kProtoProcessCall, R(kBlock), 9, 0x0F, 0xF0, reg::kStsIntr, 0xF0, 0x0F},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Write(reg::kHstD0, 0);
    Write(reg::kHstD1, 0);
    // INUSE is masked because a second poll of HST_STS already reads it as set, so its value
    // depends on how many polls were needed.
    EXPECT_EQ(Run(c.protocol, c.address_byte, c.command, c.d0, c.d1) & ~reg::kStsInUse, c.status);
    EXPECT_EQ(Read(reg::kHstD0), c.d0_after);
    EXPECT_EQ(Read(reg::kHstD1), c.d1_after);
    // HST_STS bits stay until written with 1; a leftover INTR or DEV_ERR would end the next row's
    // wait at its first poll.
    Clear();
  }
}

TEST_F(ProtocolTest, WritesReachTheDevices) {
  EXPECT_EQ(Run(reg::kProtoByteData, W(kSensor), 5, 0x77) & ~reg::kStsInUse, reg::kStsIntr);
  Clear();
  EXPECT_EQ(Run(reg::kProtoWordData, W(kSensor), 6, 0x34, 0x12) & ~reg::kStsInUse, reg::kStsIntr);
  Clear();
  // Send byte puts HST_CMD on the wire: for the EEPROM that sets its pointer.
  EXPECT_EQ(Run(reg::kProtoByte, W(kEeprom), 0x04) & ~reg::kStsInUse, reg::kStsIntr);
  // A byte write of 0x77 leaves the upper half of the register 0. The word below it is built from
  // HST_D0 as low byte and HST_D1 as high byte.
  EXPECT_EQ(sensor->reg(5), 0x0077);
  EXPECT_EQ(sensor->reg(6), 0x1234);
  EXPECT_EQ(eeprom->pointer(), 4);
}

TEST_F(ProtocolTest, WordReadTakesFortyNineBitTimes) {
  // start, address, command, repeated start (two: SCL low to release SDA, then high for its
  // set-up and hold), address, two data bytes, stop.
  constexpr uint64_t kDuration = (1 + 9 + 9 + 2 + 9 + 9 + 9 + 1) * 10 * kPicosPerMicro;
  Start(reg::kProtoWordData, R(kSensor), 1);
  // Sampled after the START write has been charged its port time, so this is the moment the
  // transfer begins on the wire.
  const uint64_t start = machine.clock().now_ps();
  const uint64_t port = machine.clock().costs().port_ps;

  // Each read lands one port access later: 1 ps before the end, then past it.
  machine.clock().Advance(kDuration - 2 * port - 1);
  // With p for port_ps, this read lands at kDuration - p - 1, the first status read at kDuration -
  // 1 and the second at kDuration + p - 1.
  EXPECT_EQ(Read(reg::kHstD0), 0x00);  // results are not there before the end
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, reg::kStsHostBusy);
  EXPECT_EQ(Read(reg::kHstSts) & ~reg::kStsInUse, reg::kStsIntr);
  EXPECT_EQ(Read(reg::kHstD0), 0xEF);
  // The stop carries its exact wire time, not the later time at which a poll noticed it.
  EXPECT_EQ(sink.bus.back().time_ps, start + kDuration);
}

TEST_F(ProtocolTest, WirePhasesOfAWordReadWithPec) {
  sink.bus.clear();
  EXPECT_EQ(Run(reg::kProtoWordData, R(kPecSensor), 2, 0, 0, reg::kAuxCtlAac) & ~reg::kStsInUse,
            reg::kStsIntr);
  uint8_t crc = 0;
  // PEC covers every byte in wire order, both address bytes included: 0x92, 0x02, 0x93, then
  // register 2 (0x0102) low byte first.
  for (uint8_t b : {W(kPecSensor), uint8_t{2}, R(kPecSensor), uint8_t{0x02}, uint8_t{0x01}}) {
    crc = Crc8Update(crc, b);
  }
  struct Expected {
    BusEventKind kind;
    uint8_t byte;
    bool ack;
  };
  const Expected expected[] = {
      {BusEventKind::kStart, W(kPecSensor), true},
      {BusEventKind::kWrite, 2, true},
      {BusEventKind::kRepeatedStart, R(kPecSensor), true},
      {BusEventKind::kRead, 0x02, true},
      {BusEventKind::kRead, 0x01, true},
      {BusEventKind::kPecChecked, crc, true},
      {BusEventKind::kStop, 0, true},
  };
  // Must be an ASSERT, since the loop indexes sink.bus by the expected length.
  ASSERT_EQ(sink.bus.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(sink.bus[i].kind, expected[i].kind) << i;
    EXPECT_EQ(sink.bus[i].byte, expected[i].byte) << i;
    EXPECT_EQ(sink.bus[i].ack, expected[i].ack) << i;
  }
  EXPECT_EQ(Read(reg::kAuxSts), 0);
}

TEST_F(ProtocolTest, PecMismatchOnReadIsADeviceErrorWithCrcError) {
  // The sensor without PEC support leaves the line high where the PEC should be.
  uint8_t crc = 0;
  for (uint8_t b : {W(kSensor), uint8_t{1}, R(kSensor), uint8_t{0xEF}, uint8_t{0xBE}}) {
    crc = Crc8Update(crc, b);
  }
  // The undriven line reads as 0xFF. If the right PEC were 0xFF too, the check would pass and the
  // test would show nothing.
  ASSERT_NE(crc, 0xFF);
  EXPECT_EQ(Run(reg::kProtoWordData, R(kSensor), 1, 0, 0, reg::kAuxCtlAac) & ~reg::kStsInUse,
            reg::kStsDevErr);
  EXPECT_EQ(Read(reg::kAuxSts), reg::kAuxStsCrcError);
  // CRC_ERROR is cleared by writing 1 to it, like the HST_STS bits.
  Write(reg::kAuxSts, reg::kAuxStsCrcError);
  EXPECT_EQ(Read(reg::kAuxSts), 0);
}

TEST_F(ProtocolTest, PecOnWritesIsAppendedAndJudgedByTheDevice) {
  EXPECT_EQ(
      Run(reg::kProtoWordData, W(kPecSensor), 3, 0xCD, 0xAB, reg::kAuxCtlAac) & ~reg::kStsInUse,
      reg::kStsIntr);
  EXPECT_EQ(pec_sensor->reg(3), 0xABCD);
  // The last event is the stop, so the PEC byte is the one before it.
  EXPECT_EQ(sink.bus[sink.bus.size() - 2].kind, BusEventKind::kPecSent);
  Clear();

  // A device without PEC refuses the extra byte after its block.
  LoadBlock({1, 2});
  // LoadBlock left AAC off; E32B is repeated here because the write replaces the whole register.
  Write(reg::kAuxCtl, reg::kAuxCtlE32b | reg::kAuxCtlAac);
  Write(reg::kXmitSlva, W(kBlock));
  Write(reg::kHstCmd, 0x10);
  Write(reg::kHstD0, 2);
  Write(reg::kHstCnt, reg::kCntStart | reg::kProtoBlock);
  EXPECT_EQ(Finish(), reg::kStsDevErr);
  EXPECT_EQ(Read(reg::kAuxSts), 0);  // a NAK is not a CRC error
  // The refused PEC byte costs the whole block: the two data bytes before it are not stored
  // either.
  EXPECT_EQ(block->entry(0x10).size(), 0U);
}

TEST_F(ProtocolTest, BlockWriteReadAndProcessCallThroughTheBlockBuffer) {
  // The same sequence runs without and with PEC; only the address and the AAC bit differ.
  for (BlockDevice *device : {block, pec_block}) {
    const uint8_t address = device == block ? kBlock : kPecBlock;
    const uint8_t aux = device == block ? 0 : reg::kAuxCtlAac;
    SCOPED_TRACE(address);
    LoadBlock({0xA1, 0xA2, 0xA3, 0xA4});
    Write(reg::kAuxCtl, reg::kAuxCtlE32b | aux);
    Write(reg::kXmitSlva, W(address));
    Write(reg::kHstCmd, 0x20);
    Write(reg::kHstD0, 4);
    Write(reg::kHstCnt, reg::kCntStart | reg::kProtoBlock);
    ASSERT_EQ(Finish(), reg::kStsIntr);
    EXPECT_EQ(Bytes(device->entry(0x20).begin(), device->entry(0x20).end()),
              Bytes({0xA1, 0xA2, 0xA3, 0xA4}));
    Clear();

    LoadBlock({0, 0, 0, 0, 0, 0x5A});  // stale contents beyond the reply
    ASSERT_EQ(
        Run(reg::kProtoBlock, R(address), 0x20, 0, 0, reg::kAuxCtlE32b | aux) & ~reg::kStsInUse,
        reg::kStsIntr);
    // HST_D0 went in as 0, so the 4 is the count the device sent.
    EXPECT_EQ(Read(reg::kHstD0), 4);
    // The reply overwrites only indexes 0 to 3; 4 and 5 still hold the 0x00 and 0x5A loaded
    // before.
    EXPECT_EQ(ReadBlock(6), Bytes({0xA1, 0xA2, 0xA3, 0xA4, 0x00, 0x5A}));
    Clear();

    // The three bytes go out from the buffer and the reply comes back into the same buffer, in
    // reverse order.
    LoadBlock({1, 2, 3});
    ASSERT_EQ(Run(reg::kProtoBlockProcess, R(address), 0x21, 3, 0, reg::kAuxCtlE32b | aux) &
                  ~reg::kStsInUse,
              reg::kStsIntr);
    EXPECT_EQ(Read(reg::kHstD0), 3);
    EXPECT_EQ(ReadBlock(3), Bytes({3, 2, 1}));
    Clear();
  }
}

TEST_F(ProtocolTest, BlockWriteCountLimits) {
  LoadBlock({});
  sink.bus.clear();
  // 33 is one more than the buffer holds, so the transfer fails before even a start condition
  // appears on the wire.
  EXPECT_EQ(Run(reg::kProtoBlock, W(kBlock), 0x30, 33, 0, reg::kAuxCtlE32b) & ~reg::kStsInUse,
            reg::kStsDevErr);
  EXPECT_TRUE(sink.bus.empty());
  Clear();

  // Filled beforehand so that an empty entry afterwards proves the write arrived, rather than that
  // nothing happened.
  block->SetEntry(0x30, Bytes{9, 9});
  EXPECT_EQ(Run(reg::kProtoBlock, W(kBlock), 0x30, 0, 0, reg::kAuxCtlE32b) & ~reg::kStsInUse,
            reg::kStsIntr);
  EXPECT_EQ(block->entry(0x30).size(), 0U);  // count 0 went out as told
}

TEST_F(ProtocolTest, I2cReadRunsByteByByteWithLastByte) {
  // The driver's loop for a 4-byte read: take each byte, set LAST_BYTE after the
  // next-to-last, clear BYTE_DONE, wait for the next.
  constexpr int kLength = 4;
  // HST_D1 holds the EEPROM offset, so the data starts at rom[2], 0xE2.
  Start(reg::kProtoI2cRead, R(kEeprom), 0, 0, /*d1=*/2);
  ASSERT_EQ(Finish(), reg::kStsHostBusy | reg::kStsByteDone);
  Bytes bytes;
  for (int i = 0; i < kLength; ++i) {
    bytes.push_back(Read(reg::kHostBlockDb));
    // At i = 2 the third byte has been taken and the fourth not yet clocked. LAST_BYTE must be set
    // before BYTE_DONE is cleared, because the clear lets the next byte run and its ACK or NAK
    // depends on the bit.
    if (i == kLength - 2) {
      Write(reg::kHstCnt, Read(reg::kHstCnt) | reg::kCntLastByte);
    } else if (i == kLength - 1) {
      Write(reg::kHstCnt, Read(reg::kHstCnt) & ~reg::kCntLastByte);
    }
    // Read before the clear to show that INTR joins BYTE_DONE only on the fourth byte.
    const uint8_t before_clear = Read(reg::kHstSts);
    Write(reg::kHstSts, reg::kStsByteDone);
    if (i < kLength - 1) {
      EXPECT_EQ(before_clear & reg::kStsIntr, 0) << i;
      ASSERT_NE(WaitFinished(100, reg::kStsByteDone) & reg::kStsByteDone, 0) << i;
    } else {
      EXPECT_EQ(before_clear & ~reg::kStsInUse, reg::kStsIntr | reg::kStsByteDone);
    }
  }
  EXPECT_EQ(bytes, Bytes({0xE2, 0xE3, 0xE4, 0xE5}));
  EXPECT_EQ(Read(reg::kHstSts) & reg::kStsHostBusy, 0);
  // The command went out from HST_D1; the last byte was NAKed, then the stop.
  EXPECT_EQ(sink.bus[1].kind, BusEventKind::kWrite);
  // SetUp runs no transfer, so event 0 is this transfer's start and event 1 its command byte.
  EXPECT_EQ(sink.bus[1].byte, 2);
  EXPECT_FALSE(sink.bus[sink.bus.size() - 2].ack);
  EXPECT_EQ(sink.bus.back().kind, BusEventKind::kStop);
  // Starting at 2, four bytes read move the pointer to 6.
  EXPECT_EQ(eeprom->pointer(), 6);
}

TEST_F(ProtocolTest, BlockTransfersWithoutTheBufferRunByteByByte) {
  // Write: the first byte is in HOST_BLOCK_DB at START, the rest one per BYTE_DONE.
  Write(reg::kAuxCtl, 0);
  Write(reg::kHostBlockDb, 0x61);
  Start(reg::kProtoBlock, W(kBlock), 0x40, 3);
  // The next byte has to be in HOST_BLOCK_DB before BYTE_DONE is cleared, since the clear releases
  // the stalled transfer.
  for (uint8_t next : {0x62, 0x63}) {
    ASSERT_EQ(Finish(), reg::kStsHostBusy | reg::kStsByteDone);
    Write(reg::kHostBlockDb, next);
    Write(reg::kHstSts, reg::kStsByteDone);
  }
  // The third byte raises BYTE_DONE as well, now together with INTR and with HOST_BUSY gone.
  EXPECT_EQ(Finish(), reg::kStsIntr | reg::kStsByteDone);
  EXPECT_EQ(Bytes(block->entry(0x40).begin(), block->entry(0x40).end()), Bytes({0x61, 0x62, 0x63}));
  Clear();

  // Read: the count lands in HST_D0, each data byte in HOST_BLOCK_DB.
  Start(reg::kProtoBlock, R(kBlock), 0x40);
  Bytes bytes;
  for (int i = 0; i < 3; ++i) {
    const uint8_t status = Finish();
    ASSERT_NE(status & reg::kStsByteDone, 0);
    // INTR may appear only with the last of the three bytes; before that the controller is still
    // waiting for BYTE_DONE to be cleared.
    EXPECT_EQ((status & reg::kStsIntr) != 0, i == 2);
    bytes.push_back(Read(reg::kHostBlockDb));
    Write(reg::kHstSts, reg::kStsByteDone);
  }
  EXPECT_EQ(Read(reg::kHstD0), 3);
  EXPECT_EQ(bytes, Bytes({0x61, 0x62, 0x63}));
}

TEST_F(ProtocolTest, PecIsIgnoredForTheQuickCommand) {
  EXPECT_EQ(Run(reg::kProtoQuick, W(kPecSensor), 0, 0, 0, reg::kAuxCtlAac) & ~reg::kStsInUse,
            reg::kStsIntr);
  // Asking for PEC here is reported once as unimplemented, yet the command itself still succeeds.
  EXPECT_EQ(sink.unimplemented.size(), 1U);
  for (const BusEvent &event : sink.bus) {
    EXPECT_NE(event.kind, BusEventKind::kPecSent);
  }
}

}  // namespace
}  // namespace kbolt::hw::testing
