// A controller whose every answer comes from a script drawn from the fuzz input: the status
// values of the idle check, of each completion wait and of each byte wait, the data
// registers, the block bytes and the configuration registers. It checks the bounds the
// driver must keep (polls per wait, attempts per call, registers inside the window) as the
// accesses happen, and logs every port access for the checks made after the call.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Host/HostHardware.h"

namespace kbolt::fuzz {

// A wait whose end is never signalled.
inline constexpr uint32_t kNever = UINT32_MAX;

struct AttemptScript {
  uint32_t PollsBeforeEnd = 0;  // status reads without a finishing bit, or kNever
  uint8_t EndStatus = 0x02;     // has at least one finishing bit
};

struct ControllerScript {
  uint64_t ConfigBase = 0xE00FC000;  // configuration register 0 of the SMBus function
  uint32_t IoBaseRegister = 0x0000EFA1;
  uint8_t CfgCommand = 0;
  uint8_t CfgHostConfig = 0;
  uint8_t IdleStatus = 0;
  uint8_t Filler[4] = {};  // status bits shown while nothing has finished
  AttemptScript Attempts[3];
  uint8_t AuxStatus = 0;
  uint8_t Data0 = 0;
  uint8_t Data1 = 0;
  uint8_t Control = 0;
  uint8_t Block[256] = {};
  // Status reads without SMB_STS_BYTE_DONE in the wait after byte i of the multi-byte read;
  // 100 or more means the byte never comes.
  uint8_t BytePolls[256] = {};
  // The status read (counted from 0 over the whole call) at which another agent claims the
  // controller: from there on every status read also shows SMB_STS_IN_USE and SMB_STS_BUSY.
  uint32_t ClaimedFromStatusRead = kNever;
};

struct PortAccess {
  bool Write;
  uint8_t Offset;
  uint8_t Value;
};

class ScriptedController final : public HostHardware {
 public:
  explicit ScriptedController(const ControllerScript &Script) : Script_(Script) {}

  UINT8 PortRead8(UINT16 Port) override;
  VOID PortWrite8(UINT16 Port, UINT8 Value) override;
  UINT32 PortRead32(UINT16 Port) override;
  UINT32 MmioRead(UINTN Address, UINT32 Width) override;
  VOID MmioWrite(UINTN Address, UINT32 Width, UINT32 Value) override;
  UINT64 ReadTsc() override;
  VOID Pause() override;

  const std::vector<PortAccess> &Log() const { return Log_; }
  uint32_t Starts() const { return Starts_; }
  uint32_t Kills() const { return Kills_; }
  uint32_t MmioWrites() const { return MmioWrites_; }
  uint32_t StatusReads() const { return StatusReads_; }
  uint8_t CfgCommand() const { return CfgCommand_; }
  uint8_t CfgHostConfig() const { return CfgHostConfig_; }

 private:
  // Killed: SMB_CTL_KILL was written; the status shows SMB_STS_FAILED from then on.
  enum class Phase { BeforeStart, Completing, Ended, Killed };

  uint8_t Offset(UINT16 Port) const;
  uint8_t ReadStatus();
  void TouchedIo() { ClockReadsSinceIo_ = 0; }

  const ControllerScript &Script_;
  std::vector<PortAccess> Log_;
  Phase Phase_ = Phase::BeforeStart;
  uint32_t Starts_ = 0;
  uint32_t Kills_ = 0;
  uint32_t Polls_ = 0;
  uint32_t ByteDoneWrites_ = 0;
  uint32_t BytePolls_ = 0;
  uint32_t BlockIndex_ = 0;
  uint32_t MmioWrites_ = 0;
  uint32_t StatusReads_ = 0;
  uint8_t CfgCommand_ = Script_.CfgCommand;
  uint8_t CfgHostConfig_ = Script_.CfgHostConfig;
  uint64_t Tsc_ = 0;
  uint64_t ClockReadsSinceIo_ = 0;
};

}  // namespace kbolt::fuzz
