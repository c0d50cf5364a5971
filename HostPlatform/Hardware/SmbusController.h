// ICH-style SMBus host controller: the register file of its 32-byte I/O window
// (SmbusController.cpp) and the engine that turns a started protocol into byte-level phases
// on its bus (SmbusProtocolEngine.cpp).
//
// Decisions where the hardware leaves room, so that tests can predict the model. Where the
// datasheets leave room the model takes the least forgiving choice a real part could make:
// software that works here does not depend on a kindness of one part.
//  - Transfers run at the virtual time of the START write; their results (status bits,
//    data registers, block buffer) appear when the virtual clock reaches the end of the
//    bus traffic, and HOST_BUSY reads set until then. Devices see the phases at once.
//    Nothing of a transfer shows early, so software must wait for the status.
//  - START needs HOST_EN in configuration register 0x40; without it, or while busy, or
//    while KILL is set, it is ignored and logged as a guest error.
//  - While a transfer runs, a write to HST_CMD, XMIT_SLVA, HST_D0, HST_D1 or AUX_CTL, a
//    change of HST_CNT's protocol bits, and a block-buffer access (E32B) are guest errors:
//    a real part may use those registers to the last bit of the transfer.
//  - The block buffer index is reset by a read of HST_CNT and when a transfer starts (the
//    controller sends from and fills the buffer from entry 0); it wraps at 32. Bytes past
//    what a transfer filled keep their old contents, stale as on a real part.
//  - Block write with E32B: HST_D0 is the count; 0 sends the count byte and no data;
//    above 32 is refused with DEV_ERR and no bus traffic. Without E32B the transfer runs
//    byte by byte with any count.
//  - Block read: a device count above 32 is clocked in in full, and only the first 32
//    bytes are kept; HST_D0 holds the count as received, so software that trusts it
//    overruns the buffer.
//  - Byte-by-byte transfers (I2C read; block read or write without E32B) signal each byte
//    with BYTE_DONE and hold the clock until software clears it. The last byte is
//    signalled with BYTE_DONE and INTR together, with the stop already sent. An I2C read
//    NAKs (and stops after) the byte that starts while LAST_BYTE is set.
//  - PEC (AUX_CTL AAC) is appended to writes and checked on reads over every byte on the
//    wire; a mismatch gives DEV_ERR with AUX_STS CRCE. It is ignored (and noted as
//    unimplemented) for the quick command and the I2C read.
//  - Process call and block process call always write then read; the direction bit of
//    XMIT_SLVA is not used. An I2C read with the write direction is refused with DEV_ERR.
//  - Block process call without E32B is not modelled: DEV_ERR, noted as unimplemented.
//  - A started transfer ends only by itself or by KILL. A status write clears the status
//    bits written with 1 and nothing else: it neither ends nor resumes a stalled transfer
//    (hang or byte-timeout fault), which stays busy for ever. The SMBus clock-low timeout
//    (25-35 ms) binds the devices; whether a host controller ends a stalled transfer on it
//    differs between parts and their straps, so the least forgiving part, modelled here,
//    never does.
//  - KILL abandons any transfer: the controller lets go of the bus (a stop when it held
//    it) and only then, at least one bit time later, clears HOST_BUSY and sets FAILED.
//    START is refused while KILL stays set.
//  - IN_USE is one semaphore: a status read that finds it clear sets it (and reads 0), any
//    write of 1 to it releases it, whoever took it. SMBALERT_STS is cleared like the other
//    status bits by a write of 1; it belongs to the handler of SMBALERT#.
//  - Another agent (OtherAgent) holds the semaphore either for a whole call window (the
//    in-use fault: it took it before the call and leaves its result in HST_D0) or from the
//    first moment the semaphore is free at or after a chosen access of the call (its own
//    transfer then runs). While it holds it, every register write of the driver, and
//    releasing IN_USE above all, is a guest error; so is, for software that is to keep to
//    the semaphore (set_claim_required, the driver's board), a write made while nobody
//    holds it: no write to the controller without the claim.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "HostPlatform/Hardware/BusWire.h"
#include "HostPlatform/Hardware/FaultInjector.h"
#include "HostPlatform/Hardware/I2cBus.h"
#include "HostPlatform/Hardware/OtherAgent.h"
#include "HostPlatform/Hardware/PciFunction.h"
#include "HostPlatform/Hardware/SmbusRegisters.h"
#include "HostPlatform/Hardware/Trace.h"
#include "HostPlatform/Hardware/VirtualClock.h"

namespace kbolt::hw {

class SmbusController {
 public:
  SmbusController(int instance, PciFunction &function, I2cBus &bus, VirtualClock &clock);

  // Register file back to its power-on values; a transfer in progress is dropped.
  void Reset();

  // Port accesses of the driver within the window (the caller decodes the BAR and the I/O
  // enable). Before each, an arriving other agent has its chance at the semaphore.
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  void set_trace(TraceSink *sink);
  void set_complaints(ComplaintSink *sink) { complaints_ = sink; }
  // The software at the ports claims IN_USE before it writes (Machine::RequireClaim).
  void set_claim_required(bool required) { claim_required_ = required; }
  void set_bit_ps(uint64_t bit_ps) { wire_.set_bit_ps(bit_ps); }

  FaultInjector &faults() { return faults_; }
  void Arm(FaultKind kind, uint32_t count, uint32_t value = 0) { faults_.Arm(kind, count, value); }
  // Opens the next call window: per-call faults count, and another agent takes or gives
  // back the semaphore.
  void BeginCall();

  // The SMBALERT# input was asserted by some device.
  void RaiseSmbAlert() { regs_.hst_sts |= smbus::kStsSmbAlert; }

  // Inspection for tests, without the side effects of a register read.
  bool busy_now();
  std::span<const uint8_t, smbus::kBlockBufferSize> block_buffer() const { return regs_.block; }
  uint8_t block_index() const { return regs_.block_index; }
  uint8_t data0() const { return regs_.hst_d0; }
  bool semaphore_taken() const { return regs_.in_use; }
  uint8_t aux_status() const { return regs_.aux_sts; }
  uint8_t aux_control() const { return regs_.aux_ctl; }
  const OtherAgent &other_agent() const { return agent_; }
  OtherAgent &other_agent() { return agent_; }
  // The latched status bits, IN_USE and HOST_BUSY aside.
  uint8_t status_bits() const { return regs_.hst_sts; }

 private:
  friend class OtherAgent;  // its accesses are its own, not the driver's

  uint8_t ReadRegister(uint8_t offset);
  void WriteRegister(uint8_t offset, uint8_t value);

  struct Registers {
    uint8_t hst_sts = 0;  // latched bits; HOST_BUSY and INUSE are computed
    uint8_t hst_cnt = 0;  // without START
    uint8_t hst_cmd = 0;
    uint8_t xmit_slva = 0;
    uint8_t hst_d0 = 0;
    uint8_t hst_d1 = 0;
    uint8_t block_db = 0;  // the data register of byte-by-byte transfers
    uint8_t aux_sts = 0;
    uint8_t aux_ctl = 0;
    bool in_use = false;  // the IN_USE semaphore, whoever holds it
    std::array<uint8_t, smbus::kBlockBufferSize> block{};
    uint8_t block_index = 0;
  };

  enum class Stage : uint8_t { kIdle, kRunning, kStretched, kStalled };
  enum class Stream : uint8_t { kNone, kI2cRead, kBlockRead, kBlockWrite };

  // What the running segment of a transfer leaves in the registers when it ends.
  struct Results {
    uint8_t status = 0;
    bool crc_error = false;
    bool finishes = false;
    bool stalls = false;  // instead of signalling, the transfer stalls
    bool has_d0 = false, has_d1 = false, has_db = false;
    uint8_t d0 = 0, d1 = 0, db = 0;
    uint8_t fill_length = 0;  // bytes of `fill` that go to the block buffer
    std::array<uint8_t, smbus::kBlockBufferSize> fill{};
  };

  struct Transfer {
    Stage stage = Stage::kIdle;
    uint64_t end_ps = 0;
    Results results;
    Stream stream = Stream::kNone;
    bool pec = false;
    bool force_crc_error = false;
    uint32_t next_byte = 0;  // index of the next byte of a byte-by-byte stream
    uint32_t count = 0;      // bytes in a counted stream
    bool timeout_armed = false;
    uint32_t timeout_index = 0;
    bool killed = false;  // KILL taken; FAILED follows at end_ps
  };

  void Sync();
  void Commit();
  // Software did something the hardware does not allow.
  void GuestError(const char *what, uint32_t value = 0);
  // Software used something this model does not cover.
  void Unimplemented(const char *what, uint32_t value = 0);
  void Complain(ComplaintKind kind, const char *what, uint32_t value);

  uint8_t ReadStatus();
  void WriteStatus(uint8_t value);
  uint8_t ReadBlockData();
  void WriteBlockData(uint8_t value);
  void WriteControl(uint8_t value);

  void StartTransfer(uint8_t protocol);
  void RunQuick(uint8_t address);
  void RunByte(uint8_t address);
  void RunData(uint8_t address, unsigned bytes);
  void RunProcessCall(uint8_t address);
  void RunBlock(uint8_t address, bool e32b);
  void RunBlockProcess(uint8_t address);
  void RunI2cRead(uint8_t address);
  // Next byte of a byte-by-byte stream, once software has cleared BYTE_DONE.
  void ContinueStream();
  void StreamReadByte(Results r);
  void StreamWriteByte();
  void ArmStreamTimeout();

  // Reads a block count, applying an armed block-count fault.
  uint8_t ReadCount(bool more_follows_hint);
  // Ends the segment: schedules the results at the wire's cursor.
  void Schedule(const Results &results);
  void FinishOk(Results results);
  void FinishNak(Results results);
  // Checks the PEC when one is expected, sends the stop and finishes.
  void FinishRead(Results results);
  void Abandon();
  // KILL: the transfer is abandoned and FAILED shows once the controller has let go.
  void Kill();

  const int instance_;
  PciFunction &function_;
  VirtualClock &clock_;
  BusWire wire_;
  TraceSink *trace_ = nullptr;
  ComplaintSink *complaints_ = nullptr;
  bool claim_required_ = false;
  FaultInjector faults_;
  OtherAgent agent_{*this, function_, clock_};
  Registers regs_;
  Transfer xfer_;
};

}  // namespace kbolt::hw
