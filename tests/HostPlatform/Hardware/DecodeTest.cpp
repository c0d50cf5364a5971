/*
 * Checks which device answers a memory or port access on the simulated board, and what a guest
 * sees when none does. Accesses go through the machine, and configuration registers written that
 * way decide where the port windows lie and whether they are open. Tests then read a port and look
 * at the last event in the sink, because the value alone cannot tell an unclaimed port from a
 * register holding all ones. An access that breaks the rules is recorded as a guest error and the
 * test carries on.
 */
#include <gtest/gtest.h>

#include "HardwareTestSupport.h"

namespace kbolt::hw::testing {
namespace {

using DecodeTest = BoardTest;

TEST_F(DecodeTest, DefaultChipsetConfigurationSpace) {
  struct Case {
    uint8_t function;
    uint16_t reg;
    unsigned width;
    uint64_t expected;
  };
  // Bit 0 of the base registers marks I/O space, so 0xEFA1 places the SMBus window at 0xEFA0 and
  // 0x0501 the PM block at 0x500. In the 64-bit read at 0x38 the interrupt pin is byte 0x3D, hence
  // bits 40 to 47.
  const Case cases[] = {
      {Machine::kSmbusFunction, 0x00, 32, 0x29308086},
      {Machine::kSmbusFunction, 0x0A, 16, 0x0C05},  // serial bus controller, SMBus
      {Machine::kSmbusFunction, 0x04, 8, 0x00},     // I/O decode starts off
      {Machine::kSmbusFunction, 0x20, 32, 0x0000EFA1},
      {Machine::kSmbusFunction, 0x40, 8, 0x00},
      {Machine::kLpcFunction, 0x44, 8, 0x80},
      {Machine::kLpcFunction, 0x40, 16, 0x0501},
      {Machine::kPmFunction, 0x40, 16, 0x0501},
      {Machine::kSmbusFunction, 0x38, 64, 0x00000300'00000000},  // interrupt pin C
  };
  for (const Case &c : cases) {
    EXPECT_EQ(machine.MmioRead(Cfg(c.reg, c.function), c.width), c.expected)
        << "function " << int{c.function} << " reg " << c.reg;
  }
  // Device 31 shifted by 15 is 0xF8000 and function 4 shifted by 12 is 0x4000, which added to the
  // segment base 0x80000000 give this address.
  EXPECT_EQ(Cfg(0), 0x800FC000U);
}

TEST_F(DecodeTest, AbsentFunctionsAndUnmappedAddressesReadAllOnes) {
  const uint64_t absent = machine.EcamAddress(0, 0, 30, 0, 0);
  EXPECT_EQ(machine.MmioRead(absent, 32), 0xFFFFFFFFU);
  // An absent function still lies inside the configuration window, so it is not flagged as
  // unmapped, though the guest reads the same all ones.
  EXPECT_FALSE(sink.configs.back().unmapped);

  // The last doubleword below segment 0's window, which starts at 0x80000000.
  EXPECT_EQ(machine.MmioRead(0x7FFFFFFC, 32), 0xFFFFFFFFU);
  EXPECT_TRUE(sink.configs.back().unmapped);
  machine.MmioWrite(0x7FFFFFFC, 32, 0);
  EXPECT_TRUE(sink.configs.back().unmapped);
  // A segment with no window gives an address nothing decodes.
  EXPECT_EQ(machine.MmioRead(machine.EcamAddress(5, 0, 31, 4, 0), 16), 0xFFFFU);
  EXPECT_TRUE(sink.configs.back().unmapped);
}

TEST_F(DecodeTest, MisalignedConfigurationAccessIsAGuestError) {
  EXPECT_EQ(machine.MmioRead(Cfg(0x21), 16), 0xFFFFU);
  machine.MmioWrite(Cfg(0x22), 32, 0);
  EXPECT_EQ(sink.guest_errors.size(), 2U);
  // The refused 32-bit write at 0x22 would have straddled the BAR's upper half; the BAR keeps its
  // default.
  EXPECT_EQ(machine.MmioRead(Cfg(0x20), 32), 0xEFA1U);
}

TEST_F(DecodeTest, IoBarKeepsOnlyAddressBits5To15) {
  struct Case {
    uint32_t written;
    uint32_t read_back;
  };
  // The mask is 0xFFE0 with bit 0 fixed at 1: 0x1234 keeps 0x1220 and reads back as 0x1221.
  for (const Case c :
       {Case{0xFFFFFFFF, 0x0000FFE1}, Case{0x00001234, 0x00001221}, Case{0x00000000, 0x00000001}}) {
    machine.MmioWrite(Cfg(reg::kCfgIoBar), 32, c.written);
    EXPECT_EQ(machine.MmioRead(Cfg(reg::kCfgIoBar), 32), c.read_back) << std::hex << c.written;
  }
}

TEST_F(DecodeTest, SmbusWindowDecodesOnlyWithIoEnableAndFollowsTheBar) {
  EXPECT_EQ(Read(reg::kAuxCtl), 0xFF);
  EXPECT_STREQ(sink.ports.back().reg, "unclaimed");

  machine.MmioWrite(Cfg(reg::kCfgCommand), 8, reg::kCfgCommandIoEnable);
  EXPECT_EQ(Read(reg::kAuxCtl), 0x00);
  EXPECT_STREQ(sink.ports.back().reg, "AUX_CTL");
  EXPECT_EQ(sink.ports.back().offset, reg::kAuxCtl);
  // This value serves as a marker: finding it at the new address shows that the same controller
  // moved, with its state intact.
  Write(reg::kAuxCtl, reg::kAuxCtlE32b);

  machine.MmioWrite(Cfg(reg::kCfgIoBar), 32, 0x0000F000);
  EXPECT_EQ(Read(reg::kAuxCtl), 0xFF);  // the old window is gone
  // AUX_CTL is at offset 0x0D, so a base of 0xF000 puts it at 0xF00D.
  EXPECT_EQ(machine.IoRead8(0xF00D), reg::kAuxCtlE32b);

  machine.MmioWrite(Cfg(reg::kCfgCommand), 8, 0);
  EXPECT_EQ(machine.IoRead8(0xF00D), 0xFF);
  machine.IoWrite8(0xF00D, 0);  // ignored while decode is off
  // Closing the window hides the registers without resetting them, so the marker must still be
  // there on reopening.
  machine.MmioWrite(Cfg(reg::kCfgCommand), 8, reg::kCfgCommandIoEnable);
  EXPECT_EQ(machine.IoRead8(0xF00D), reg::kAuxCtlE32b);
}

TEST_F(DecodeTest, StrappedBarWithHighBitsDecodesItsLow16Bits) {
  machine.SetSmbusIoBase(0, 0x0001F001);
  machine.MmioWrite(Cfg(reg::kCfgCommand), 8, reg::kCfgCommandIoEnable);
  // SetSmbusIoBase skips the mask that guest writes go through, so bit 16 reads back, yet the
  // ports decode at 0xF000.
  EXPECT_EQ(machine.MmioRead(Cfg(reg::kCfgIoBar), 32), 0x0001F001U);
  EXPECT_EQ(machine.IoRead8(0xF00D), 0x00);
  EXPECT_EQ(sink.ports.back().offset, reg::kAuxCtl);
}

// A BAR nobody programmed puts the window on the legacy DMA controller's ports: the model
// complains and leaves them unclaimed rather than answering as SMBus.
TEST_F(DecodeTest, WindowAtPortZeroIsAGuestErrorAndNotDecoded) {
  machine.SetSmbusIoBase(0, 0x00000001);
  machine.MmioWrite(Cfg(reg::kCfgCommand), 8, reg::kCfgCommandIoEnable);
  machine.IoWrite8(0x0D, 0x00);  // the DMA master clear, were it SMBus's AUX_CTL
  EXPECT_STREQ(sink.ports.back().reg, "unclaimed");
  EXPECT_EQ(machine.IoRead8(0x00), 0xFF);
  EXPECT_STREQ(sink.ports.back().reg, "unclaimed");
  // One complaint for the write and one for the read.
  ASSERT_EQ(sink.guest_errors.size(), 2U);
  EXPECT_NE(sink.guest_errors[0].find("legacy DMA"), std::string::npos);
  // The window spans 32 ports, 0x00 to 0x1F, so 0x20 is the first one outside it.
  EXPECT_EQ(machine.IoRead8(0x20), 0xFF);  // past the window: no complaint
  EXPECT_EQ(sink.guest_errors.size(), 2U);
}

TEST_F(DecodeTest, PmTimerDecodesFromFunction2BaseWhileFunction0EnableIsSet) {
  // Holding the timer still gives the reads below a fixed value to match.
  machine.clock().SetPmTimerStuck(true);
  machine.clock().SetPmTimer(0x00ABCDEF);
  EXPECT_EQ(machine.IoRead32(0x508), 0x00ABCDEFU);
  EXPECT_STREQ(sink.ports.back().reg, "PM_TMR");
  EXPECT_EQ(machine.IoRead8(0x50A), 0xAB);  // byte lanes of the same register
  machine.clock().SetPmTimerStuck(false);

  machine.SetPmDecodeEnabled(false);
  EXPECT_EQ(machine.IoRead32(0x508), 0xFFFFFFFFU);

  // Turning decode on the way firmware does; the function-2 base is what places the port.
  machine.SetPmBase(0x0601);
  // Function 0 keeps its own base of 0x500 while function 2 now says 0x600, so the timer must
  // answer at 0x608 and not at 0x508.
  machine.MmioWrite(Cfg(0x40, Machine::kLpcFunction), 16, 0x0500);
  machine.MmioWrite(Cfg(0x44, Machine::kLpcFunction), 8,
                    machine.MmioRead(Cfg(0x44, Machine::kLpcFunction), 8) | 0x80);
  EXPECT_EQ(machine.MmioRead(Cfg(0x40, Machine::kLpcFunction), 16), 0x0501U);
  EXPECT_EQ(machine.IoRead32(0x508), 0xFFFFFFFFU);
  // The timer is running again, so its exact count is not checked, just that something answered.
  EXPECT_NE(machine.IoRead32(0x608), 0xFFFFFFFFU);

  // Function 2's base is not software-writable.
  machine.MmioWrite(Cfg(0x40, Machine::kPmFunction), 16, 0x0700);
  EXPECT_EQ(machine.MmioRead(Cfg(0x40, Machine::kPmFunction), 16), 0x0601U);
}

TEST_F(DecodeTest, FurtherSmbusInstanceHasItsOwnFunctionWindowAndController) {
  const auto index = machine.AddSmbusInstance(1, 0x80);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(*index, 1U);
  // A segment and bus pair can hold one instance; the board already has its own at segment 0, bus
  // 0.
  EXPECT_FALSE(machine.AddSmbusInstance(1, 0x80).has_value());
  EXPECT_FALSE(machine.AddSmbusInstance(0, 0).has_value());

  const uint64_t config = machine.EcamAddress(1, 0x80, 31, 4, 0);
  // Bus 0x80 shifted by 20 adds 0x08000000 to segment 1's base, and device 31, function 4 adds
  // 0xFC000.
  EXPECT_EQ(config, 0x90000000U + 0x080FC000U);
  EXPECT_EQ(machine.MmioRead(config, 32), 0x29308086U);
  // The second window starts at 0xEF80 and ends just below the first at 0xEFA0, so both can be
  // open together.
  EXPECT_EQ(machine.MmioRead(config + 0x20, 32), 0x0000EF81U);

  machine.MmioWrite(Cfg(reg::kCfgCommand), 8, reg::kCfgCommandIoEnable);
  machine.MmioWrite(config + reg::kCfgCommand, 8, reg::kCfgCommandIoEnable);
  machine.IoWrite8(0xEF80 + reg::kAuxCtl, reg::kAuxCtlAac);
  EXPECT_EQ(machine.IoRead8(0xEF80 + reg::kAuxCtl), reg::kAuxCtlAac);
  EXPECT_EQ(sink.ports.back().instance, 1);
  // The write through the second window must not show up in the first controller.
  EXPECT_EQ(Read(reg::kAuxCtl), 0x00);
  EXPECT_NE(&machine.bus(0), &machine.bus(1));
}

TEST_F(DecodeTest, EcamWindowsMayNotOverlap) {
  // Segment 0 covers 256 buses of 1 MB each, up to 0x8FFFFFFF, so a base of 0x88000000 falls
  // inside it and is refused.
  EXPECT_FALSE(machine.SetEcamBase(1, 0x80000000 + 0x08000000));
  EXPECT_TRUE(machine.SetEcamBase(1, 0xE0000000));
  ASSERT_TRUE(machine.AddSmbusInstance(1, 0).has_value());
  EXPECT_EQ(machine.EcamAddress(1, 0, 31, 4, 0x20), 0xE00FC020U);
  EXPECT_EQ(machine.MmioRead(0xE00FC020, 32), 0x0000EF81U);
}

}  // namespace
}  // namespace kbolt::hw::testing
