// Device models driven straight through the bus, byte phase by byte phase.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "HostPlatform/Hardware/BlockDevice.h"
#include "HostPlatform/Hardware/Crc8.h"
#include "HostPlatform/Hardware/Ee1004Device.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/I2cBus.h"
#include "HostPlatform/Hardware/SensorDevice.h"

namespace kbolt::hw {
namespace {

// A master on the bus that keeps the PEC of everything it has put on or taken off it.
class Master {
 public:
  Master(I2cBus &bus, uint8_t address) : bus_(bus), address_(address) {}

  bool Start(bool read) {
    const auto byte = static_cast<uint8_t>(address_ << 1 | (read ? 1 : 0));
    crc_ = Crc8Update(crc_, byte);
    return bus_.Start(byte);
  }
  bool Write(std::initializer_list<uint8_t> bytes) {
    bool all = true;
    for (uint8_t byte : bytes) {
      crc_ = Crc8Update(crc_, byte);
      all = bus_.WriteByte(byte) && all;
    }
    return all;
  }
  bool WritePec(int corrupt = 0) { return bus_.WriteByte(static_cast<uint8_t>(crc_ ^ corrupt)); }
  std::vector<uint8_t> Read(std::size_t count) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
      bytes.push_back(bus_.ReadByte(i + 1 < count));
      crc_ = Crc8Update(crc_, bytes.back());
    }
    return bytes;
  }
  uint8_t crc() const { return crc_; }
  void Stop() {
    bus_.Stop();
    crc_ = 0;
  }

 private:
  I2cBus &bus_;
  uint8_t address_;
  uint8_t crc_ = 0;
};

using Bytes = std::vector<uint8_t>;

TEST(I2cBus, AttachRejectsBadAndTakenAddresses) {
  I2cBus bus;
  EXPECT_EQ(bus.Attach(0x50, std::make_unique<EepromDevice>()), AttachResult::kOk);
  EXPECT_EQ(bus.Attach(0x50, std::make_unique<EepromDevice>()), AttachResult::kAddressInUse);
  EXPECT_EQ(bus.Attach(0x80, std::make_unique<EepromDevice>()), AttachResult::kAddressOutOfRange);
  EXPECT_EQ(bus.Attach(0x00, std::make_unique<EepromDevice>()), AttachResult::kOk);
  EXPECT_EQ(bus.Attach(0x01, nullptr), AttachResult::kNoTarget);
  EXPECT_EQ(bus.Attach<EepromDevice>(0x50), nullptr);
  EXPECT_NE(bus.Attach<EepromDevice>(0x51), nullptr);

  // Nobody at 0x52: no acknowledge, and the data line reads high.
  EXPECT_FALSE(bus.Start(0x52 << 1 | 1));
  EXPECT_EQ(bus.ReadByte(false), 0xFF);
  bus.Stop();
}

class EepromTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint8_t initial[] = {0x10, 0x11, 0x12};
    auto device = std::make_unique<EepromDevice>(16, initial);
    eeprom = device.get();
    ASSERT_EQ(bus.Attach(0x50, std::move(device)), AttachResult::kOk);
  }
  I2cBus bus;
  Master master{bus, 0x50};
  EepromDevice *eeprom = nullptr;
};

TEST_F(EepromTest, InitialContentsThenErased) {
  EXPECT_EQ(Bytes(eeprom->contents().begin(), eeprom->contents().end()),
            Bytes({0x10, 0x11, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF}));
}

TEST_F(EepromTest, PointerSetByFirstByteAndWrapsAtSizeForWritesAndReads) {
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({15, 0xA0, 0xA1, 0xA2}));  // 15, then wraps to 0 and 1
  master.Stop();
  EXPECT_EQ(eeprom->contents()[15], 0xA0);
  EXPECT_EQ(eeprom->contents()[0], 0xA1);
  EXPECT_EQ(eeprom->contents()[1], 0xA2);
  EXPECT_EQ(eeprom->pointer(), 2);

  // A current-address read continues from the pointer; a random read resets it first.
  ASSERT_TRUE(master.Start(true));
  EXPECT_EQ(master.Read(2), Bytes({0x12, 0xFF}));
  master.Stop();
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({14}));
  ASSERT_TRUE(master.Start(true));
  EXPECT_EQ(master.Read(3), Bytes({0xFF, 0xA0, 0xA1}));
  master.Stop();
}

TEST_F(EepromTest, SmbusFramingBytesAreJustData) {
  // A block write with PEC: command 4 is the pointer, count, data and PEC are stored.
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({4, 2, 0xC0, 0xC1}));
  const uint8_t pec = master.crc();
  ASSERT_TRUE(master.WritePec());
  master.Stop();
  EXPECT_EQ(eeprom->contents()[4], 2);
  EXPECT_EQ(eeprom->contents()[7], pec);
}

class BlockDeviceTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    auto device = std::make_unique<BlockDevice>(GetParam());
    block = device.get();
    ASSERT_EQ(bus.Attach(0x2C, std::move(device)), AttachResult::kOk);
  }
  // Reads `count` bytes after writing `written` and a repeated start; with PEC, also
  // checks the device's PEC.
  Bytes WriteThenRead(std::initializer_list<uint8_t> written, std::size_t count) {
    EXPECT_TRUE(master.Start(false));
    EXPECT_TRUE(master.Write(written));
    EXPECT_TRUE(master.Start(true));
    Bytes reply = master.Read(count);
    if (GetParam()) {
      const uint8_t expected = master.crc();
      EXPECT_EQ(master.Read(1)[0], expected) << "device PEC";
    }
    master.Stop();
    return reply;
  }
  I2cBus bus;
  Master master{bus, 0x2C};
  BlockDevice *block = nullptr;
};

TEST_P(BlockDeviceTest, BlockWriteThenBlockRead) {
  EXPECT_EQ(WriteThenRead({0x30}, 1), Bytes({0}));  // empty entry
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({0x30, 3, 7, 8, 9}));
  if (GetParam()) {
    ASSERT_TRUE(master.WritePec());
  }
  master.Stop();
  EXPECT_EQ(Bytes(block->entry(0x30).begin(), block->entry(0x30).end()), Bytes({7, 8, 9}));
  EXPECT_EQ(WriteThenRead({0x30}, 4), Bytes({3, 7, 8, 9}));
  EXPECT_EQ(block->entry(0x31).size(), 0U);
}

TEST_P(BlockDeviceTest, ProcessCallsAnswerFromWhatWasWritten) {
  EXPECT_EQ(WriteThenRead({0x01, 0x34, 0x12}, 2), Bytes({0xCB, 0xED}));
  EXPECT_EQ(WriteThenRead({0x01, 3, 0xA, 0xB, 0xC}, 4), Bytes({3, 0xC, 0xB, 0xA}));
  // The documented tie: a word whose low byte is 1 reads as a one-byte block call.
  EXPECT_EQ(WriteThenRead({0x01, 0x01, 0x55}, 2), Bytes({1, 0x55}));
  EXPECT_EQ(block->entry(0x01).size(), 0U);  // nothing stored by process calls
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutPec, BlockDeviceTest, ::testing::Bool());

TEST(BlockDevicePec, WrongPecIsNakedAndTheWriteDropped) {
  I2cBus bus;
  auto device = std::make_unique<BlockDevice>(true);
  BlockDevice *block = device.get();
  ASSERT_EQ(bus.Attach(0x2C, std::move(device)), AttachResult::kOk);
  Master master(bus, 0x2C);

  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({0x40, 2, 1, 2}));
  EXPECT_FALSE(master.WritePec(0x01));
  master.Stop();
  EXPECT_EQ(block->entry(0x40).size(), 0U);
}

TEST(BlockDevicePec, WithoutPecAByteAfterTheBlockIsNaked) {
  I2cBus bus;
  BlockDevice *block = bus.Attach<BlockDevice>(0x2C, false);
  ASSERT_NE(block, nullptr);
  Master master(bus, 0x2C);
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({0x40, 1, 9}));
  EXPECT_FALSE(master.WritePec());
  master.Stop();
  EXPECT_EQ(block->entry(0x40).size(), 0U);
}

class SensorTest : public ::testing::Test {
 protected:
  void Attach(bool pec) {
    const uint16_t initial[] = {0x1234, 0xBEEF};
    auto device = std::make_unique<SensorDevice>(pec, initial);
    sensor = device.get();
    ASSERT_EQ(bus.Attach(0x48, std::move(device)), AttachResult::kOk);
  }
  I2cBus bus;
  Master master{bus, 0x48};
  SensorDevice *sensor = nullptr;
};

TEST_F(SensorTest, ByteAndWordAccessByCommand) {
  Attach(false);
  EXPECT_EQ(sensor->reg(2), 0);
  ASSERT_TRUE(master.Start(true));  // receive byte
  EXPECT_EQ(master.Read(1), Bytes({0x34}));
  master.Stop();

  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({1}));
  ASSERT_TRUE(master.Start(true));
  EXPECT_EQ(master.Read(3), Bytes({0xEF, 0xBE, 0xFF}));
  master.Stop();

  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({1, 0x55}));  // byte write keeps the high byte
  master.Stop();
  EXPECT_EQ(sensor->reg(1), 0xBE55);
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({7, 0x01, 0x02}));
  EXPECT_FALSE(master.Write({0x03}));  // no room for a third byte
  master.Stop();
  EXPECT_EQ(sensor->reg(7), 0);  // a NAKed write is dropped

  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({9}));  // send byte: nothing changes
  master.Stop();
  EXPECT_EQ(sensor->reg(9), 0);
}

// JC-42.4 order: a word goes high byte first both ways; byte-wide registers stay as they are.
TEST_F(SensorTest, MsbFirstWordsGoHighByteFirst) {
  Attach(false);
  sensor->SetMsbFirst(true);
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({0}));
  ASSERT_TRUE(master.Start(true));
  EXPECT_EQ(master.Read(2), Bytes({0x12, 0x34}));
  master.Stop();
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({2, 0x05, 0x60}));
  master.Stop();
  EXPECT_EQ(sensor->reg(2), 0x0560);
  sensor->SetByteWide(1, true);
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({1}));
  ASSERT_TRUE(master.Start(true));
  EXPECT_EQ(master.Read(1), Bytes({0xEF}));
  master.Stop();
}

// Two EE1004 SPDs share the page that 0x36 and 0x37 select; a read of 0x36 tells it.
TEST(Ee1004, PageSelectSwitchesEveryDeviceAndTheQueryTellsThePage) {
  I2cBus bus;
  auto page = std::make_shared<Ee1004Page>();
  std::vector<uint8_t> image(512);
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<uint8_t>(i ^ (i >> 8) * 0x80);
  }
  ASSERT_EQ(bus.Attach(0x50, std::make_unique<Ee1004Device>(page, image)), AttachResult::kOk);
  ASSERT_EQ(bus.Attach(0x51, std::make_unique<Ee1004Device>(page, Bytes{}, 0x00)),
            AttachResult::kOk);
  ASSERT_EQ(bus.Attach(kEe1004SelectPage0, std::make_unique<Ee1004PageSelect>(page, 0)),
            AttachResult::kOk);
  ASSERT_EQ(bus.Attach(kEe1004SelectPage1, std::make_unique<Ee1004PageSelect>(page, 1)),
            AttachResult::kOk);
  Master spd{bus, 0x50}, other{bus, 0x51}, spa0{bus, 0x36}, spa1{bus, 0x37};
  auto read_at = [](Master &m, uint8_t pointer, size_t count) {
    EXPECT_TRUE(m.Start(false));
    EXPECT_TRUE(m.Write({pointer}));
    EXPECT_TRUE(m.Start(true));
    Bytes bytes = m.Read(count);
    m.Stop();
    return bytes;
  };
  EXPECT_EQ(read_at(spd, 0xFE, 3), Bytes({0xFE, 0xFF, 0x00}));  // wraps within page 0
  EXPECT_TRUE(spa0.Start(true));  // page query: acknowledged on page 0
  spa0.Stop();
  ASSERT_TRUE(spa1.Start(false));
  ASSERT_TRUE(spa1.Write({0x00}));
  spa1.Stop();
  EXPECT_FALSE(spa0.Start(true));  // not acknowledged on page 1
  spa0.Stop();
  EXPECT_EQ(read_at(spd, 0xFF, 2), Bytes({0x7F, 0x80}));  // 0x1FF, then wraps to 0x100
  ASSERT_TRUE(other.Start(false));
  ASSERT_TRUE(other.Write({0x10, 0xAB}));  // the other device writes its page 1 too
  other.Stop();
  ASSERT_TRUE(spa0.Start(false));
  spa0.Stop();
  EXPECT_EQ(read_at(other, 0x10, 1), Bytes({0x00}));
  ASSERT_TRUE(spa1.Start(false));
  spa1.Stop();
  EXPECT_EQ(read_at(other, 0x10, 1), Bytes({0xAB}));
}

TEST_F(SensorTest, PecFollowsTheRegisterWidth) {
  Attach(true);
  sensor->SetByteWide(1, true);

  // Word-wide register 0: low, high, PEC.
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({0}));
  ASSERT_TRUE(master.Start(true));
  EXPECT_EQ(master.Read(2), Bytes({0x34, 0x12}));
  uint8_t expected = master.crc();
  EXPECT_EQ(master.Read(1)[0], expected);
  master.Stop();

  // Byte-wide register 1: low, PEC.
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({1}));
  ASSERT_TRUE(master.Start(true));
  EXPECT_EQ(master.Read(1), Bytes({0xEF}));
  expected = master.crc();
  EXPECT_EQ(master.Read(1)[0], expected);
  master.Stop();

  // Writes: a correct PEC is taken, a wrong one NAKed and the write dropped.
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({1, 0x77}));
  EXPECT_TRUE(master.WritePec());
  master.Stop();
  EXPECT_EQ(sensor->reg(1), 0xBE77);
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({0, 0xAA, 0xBB}));
  EXPECT_FALSE(master.WritePec(0x80));
  master.Stop();
  EXPECT_EQ(sensor->reg(0), 0x1234);

  // Frames shorter than the width: the PEC of a send byte and of a byte write to a word
  // register is not data.
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({0}));
  EXPECT_TRUE(master.WritePec());
  master.Stop();
  EXPECT_EQ(sensor->reg(0), 0x1234);
  ASSERT_TRUE(master.Start(false));
  ASSERT_TRUE(master.Write({2, 0x66}));
  EXPECT_TRUE(master.WritePec());
  master.Stop();
  EXPECT_EQ(sensor->reg(2), 0x0066);
}

}  // namespace
}  // namespace kbolt::hw
