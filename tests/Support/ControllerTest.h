// The fixture of the controller tests: scripted hardware attached, the fake register-access
// protocol in mRegisterAccess, fake SMM and boot services in gSmst, gST and gBS, the TSC at
// 2.5 GHz; and a builder for the register-level scripts of controller 0.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Platform/Host/HostHardware.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "SmbusHostRegisters.h"
#include "tests/Support/FakeFirmware.h"
#include "tests/Support/ScriptedHardware.h"

namespace kbolt::test {

inline constexpr uint64_t CONFIG0 = FAKE_ECAM_BASE + 0x000FC000;  // instance 0, register 0
inline constexpr uint32_t IO_BASE_REGISTER = 0x0000EFA1;
inline constexpr uint16_t IO_BASE = 0xEFA0;
inline constexpr uint64_t TSC_HZ = 2'500'000'000;

// One register access of controller 0 as the driver makes it: the base register read from
// configuration space, then the port access.
struct Reg {
  bool Write;
  uint8_t Offset;
  uint8_t Value;
};
inline Reg R(uint8_t Offset, uint8_t Value) {
  return {false, Offset, Value};
}
inline Reg W(uint8_t Offset, uint8_t Value) {
  return {true, Offset, Value};
}

class Script {
 public:
  explicit Script(uint32_t BaseRegister = IO_BASE_REGISTER, uint64_t Config = CONFIG0)
      : BaseRegister_(BaseRegister), Config_(Config) {}

  Script &Read(uint8_t Offset, uint8_t Value);
  Script &Write(uint8_t Offset, uint8_t Value);
  Script &Then(const std::vector<Reg> &Regs);
  Script &Raw(const Access &Entry);
  // Execute's look at the base register: all a call that breaks a rule of its arguments makes.
  Script &Look();
  // The look, then the preparation.
  Script &Prepare(uint8_t Command = 0x00, uint8_t HostConfig = 0x00);
  // The preparation with the given configuration bytes found: bits set, nothing else.
  Script &Preparation(uint8_t Command = 0x00, uint8_t HostConfig = 0x00);
  // The idle check finding this status and, when it takes the controller, the host mode
  // set with this host configuration byte found.
  Script &Idle(uint8_t Status = 0x00, uint8_t HostConfig = SMB_HCFG_HOST_ENABLE);
  // Set-up writes through the start, as the engine makes them in every attempt.
  Script &Start(const std::vector<Reg> &DataRegisters, uint8_t AuxControl,
                const std::vector<uint8_t> &BlockLoad, uint8_t AddressByte, uint8_t CommandRegister,
                uint8_t CommandByte, uint8_t StartCode);
  // A completion wait ending in a bus error, and the clear before the retry: every status bit
  // but IN_USE (0x9E), the claim kept.
  Script &BusError();
  // The kill of a transfer the driver gave up: KILL, the wait for busy to clear (these many
  // busy reads, then FAILED; 100 or more: it stays busy), KILL cleared. FAILED goes with the
  // cleanup's release.
  Script &Kill(uint8_t BusyReads = 1);
  // The auxiliary registers, then the status write that releases the claim.
  Script &Cleanup();

  const std::vector<Access> &Accesses() const { return Accesses_; }
  operator const std::vector<Access> &() const { return Accesses_; }

 private:
  uint32_t BaseRegister_;
  uint64_t Config_;
  std::vector<Access> Accesses_;
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts a HOB list holding one GUID HOB with these data bytes in the configuration table.
  void PublishHob(const EFI_GUID &Guid, const std::vector<uint8_t> &Data);
  // A topology HOB: revision, present flags, segments and buses of instances 0 to 3.
  void PublishTopology(uint8_t Revision, std::vector<uint8_t> Present, std::vector<uint8_t> Segment,
                       std::vector<uint8_t> Bus, size_t DataSize = 152);

  ScriptedHardware Hw;
  FakeRegisterAccess RegisterAccess;
  FakeSmst Smst;
  FakeBootFirmware Boot;
  std::vector<uint64_t> HobList;
};

}  // namespace kbolt::test
