// Shared fixture for the hardware model tests: a default board, port-level register access
// as a driver makes it, and a sink that keeps what the tests look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HostPlatform/Hardware/Machine.h"
#include "HostPlatform/Hardware/SmbusRegisters.h"

namespace kbolt::hw::testing {

namespace reg = kbolt::hw::smbus;

class RecordingSink : public TraceSink, public ComplaintSink {
 public:
  void OnPort(const PortAccess &access) override { ports.push_back(access); }
  void OnConfig(const ConfigAccess &access) override { configs.push_back(access); }
  void OnBus(const BusEvent &event) override { bus.push_back(event); }
  void OnComplaint(const ModelComplaint &complaint) override {
    (complaint.kind == ComplaintKind::kGuestError ? guest_errors : unimplemented)
        .emplace_back(complaint.what);
  }

  std::vector<PortAccess> ports;
  std::vector<ConfigAccess> configs;
  std::vector<BusEvent> bus;
  std::vector<std::string> guest_errors;
  std::vector<std::string> unimplemented;
};

class BoardTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kBase = 0xEFA0;
  static constexpr uint8_t kFinished =
      reg::kStsIntr | reg::kStsDevErr | reg::kStsBusErr | reg::kStsByteDone;

  BoardTest() {
    machine.SetTraceSink(&sink);
    machine.SetComplaintSink(&sink);
  }

  uint64_t Cfg(uint16_t reg_offset, uint8_t function = Machine::kSmbusFunction) const {
    return machine.EcamAddress(0, 0, Machine::kChipsetDevice, function, reg_offset);
  }

  // What the driver's preparation does: I/O decode and host enable on, status cleared.
  void EnableController() {
    machine.MmioWrite(Cfg(reg::kCfgCommand), 8,
                      machine.MmioRead(Cfg(reg::kCfgCommand), 8) | reg::kCfgCommandIoEnable);
    machine.MmioWrite(Cfg(reg::kCfgHostConfig), 8, reg::kHcfgHostEn);
    Write(reg::kHstSts, 0xFF);
  }

  uint8_t Read(uint8_t offset) { return machine.IoRead8(static_cast<uint16_t>(kBase + offset)); }
  void Write(uint8_t offset, uint8_t value) {
    machine.IoWrite8(static_cast<uint16_t>(kBase + offset), value);
  }

  // Advances virtual time by about `us` microseconds the way a TSC busy-wait does.
  void Delay(uint64_t us) {
    const uint64_t end = machine.ReadTsc() + us * (machine.clock().tsc_hz() / 1'000'000);
    for (int i = 0; i < 1'000'000 && machine.ReadTsc() <= end; ++i) {
      machine.Pause();
    }
  }

  // Polls HST_STS like a completion wait (10 us between misses) and returns the status that
  // showed a finishing bit, or the last one read after `polls` misses.
  uint8_t WaitFinished(int polls = 2000, uint8_t mask = kFinished) {
    uint8_t status = 0;
    for (int i = 0; i < polls; ++i) {
      status = Read(reg::kHstSts);
      if ((status & mask) != 0) {
        return status;
      }
      Delay(10);
    }
    return status;
  }

  // Programs and starts one transfer. `address_byte` is address << 1 | read.
  void Start(uint8_t protocol, uint8_t address_byte, uint8_t command = 0, uint8_t d0 = 0,
             uint8_t d1 = 0, uint8_t aux = 0) {
    Write(reg::kAuxCtl, aux);
    (void)Read(reg::kHstCnt);
    Write(reg::kXmitSlva, address_byte);
    Write(reg::kHstCmd, command);
    Write(reg::kHstD0, d0);
    Write(reg::kHstD1, d1);
    Write(reg::kHstCnt, static_cast<uint8_t>(protocol | reg::kCntStart));
  }

  uint8_t Run(uint8_t protocol, uint8_t address_byte, uint8_t command = 0, uint8_t d0 = 0,
              uint8_t d1 = 0, uint8_t aux = 0) {
    Start(protocol, address_byte, command, d0, d1, aux);
    return WaitFinished();
  }

  Machine machine;
  RecordingSink sink;
};

}  // namespace kbolt::hw::testing
