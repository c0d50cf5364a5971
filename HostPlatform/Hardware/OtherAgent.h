// Another master of an SMBus host controller: an OS driver that the SMI interrupted, say.
// Either it took the IN_USE semaphore the way every agent does and was in the middle of its
// own work when the driver's call came (AgentWork, Claim), or it arrives during the call
// and takes the semaphore the moment it finds it free, at any register access of the
// driver's, then starts a byte read of its own (ArriveAt). It uses the controller's
// register face and its function's configuration space, as software would, but its
// accesses are not the driver's and are not traced; the bus traffic of its transfers is.
// While it holds the semaphore, everything it left behind is its own: Finish() and
// Settle() tell whether it still is.
#pragma once

#include <cstdint>

namespace kbolt::hw {

class PciFunction;
class SmbusController;
class VirtualClock;

// The result another agent leaves in HST_D0 unless a test asks for another.
inline constexpr uint8_t kOtherAgentResult = 0xA5;

// What the agent was doing when the driver's call came.
enum class AgentWork : uint8_t {
  // Its transfer is over and acknowledged; its result waits in HST_D0 (the in-use fault).
  kResultUnread,
  // An I2C read of the device: byte 0 in HOST_BLOCK_DB with BYTE_DONE set, the clock held
  // until the agent clears BYTE_DONE and the next byte is clocked in.
  kI2cReadByteDone,
  // A byte read of the device has finished: INTR set, the byte in HST_D0, not yet read.
  kIntrPending,
  // A byte read of an address nobody answers: DEV_ERR set, not yet read.
  kDevErrPending,
  // I2C_EN set in the host configuration for its own I2C traffic, its result in HST_D0.
  kI2cEnabled,
};

class OtherAgent {
 public:
  OtherAgent(SmbusController &controller, PciFunction &function, VirtualClock &clock)
      : controller_(controller), function_(function), clock_(clock) {}

  // What the next claim does, and with which device (7-bit address) and command.
  void Assign(AgentWork work, uint8_t device, uint8_t command) {
    work_ = work;
    device_ = device;
    command_ = command;
  }

  // A status read that finds the semaphore free takes it; then the agent does its work,
  // `result` being what kResultUnread and kI2cEnabled leave in HST_D0. False, and nothing
  // held, when the semaphore was taken already.
  bool Claim(uint8_t result);
  // Checks that what it left is as it left it, reads it, ends its work and, when it still
  // holds the semaphore, releases it. False when something it left was changed.
  bool Finish();
  // Someone else released the semaphore: the claim is gone, the work still to be finished.
  void LoseClaim() { holding_ = false; }
  void Forget() {
    holding_ = false;
    waiting_ = false;
    arriving_ = false;
    claimed_ = false;
  }

  // From the driver's access `index` of the call on (0: before its first), and once more
  // after the call (Settle), the agent reads the status before each access of the driver's;
  // the first read that finds IN_USE free takes it, and the agent starts a byte-data read
  // of its device (Assign) at once.
  void ArriveAt(uint32_t index) {
    arrive_at_ = index;
    accesses_ = 0;
    arriving_ = true;
  }
  // The controller calls this before each register access of the driver's.
  void BeforeDriverAccess();
  // After the call: the agent's last chance to claim, then it waits for its transfer, reads
  // its byte (result()) and releases the semaphore. False when it never got the semaphore
  // or its transfer did not end with INTR alone.
  bool Settle();
  // The driver's accesses counted since ArriveAt.
  uint32_t accesses() const { return accesses_; }

  bool holding() const { return holding_; }
  // Claimed and not yet finished, whether or not the claim still stands.
  bool waiting() const { return waiting_; }
  uint8_t result() const { return result_; }

 private:
  // Starts a transfer of the agent's own; RunUntil also lets the clock run until one of
  // `bits` shows.
  void Launch(uint8_t control);
  bool RunUntil(uint8_t control, uint8_t bits);
  // The arriving agent's claim: false, and nothing done, while the semaphore is taken.
  bool ClaimAndStartRead();
  bool WaitFor(uint8_t bits);
  bool Intact();

  SmbusController &controller_;
  PciFunction &function_;
  VirtualClock &clock_;
  AgentWork work_ = AgentWork::kResultUnread;
  uint8_t device_ = 0;
  uint8_t command_ = 0;
  bool holding_ = false;
  bool waiting_ = false;
  uint8_t result_ = 0;
  bool arriving_ = false;
  bool claimed_ = false;  // the arriving agent got the semaphore during this call
  uint32_t arrive_at_ = 0;
  uint32_t accesses_ = 0;
};

}  // namespace kbolt::hw
