// Another master of an SMBus host controller: an OS driver that the SMI interrupted, say.
// It took the IN_USE semaphore the way every agent does, ran its transfer, and has not yet
// read the result the transfer left in HST_D0. It uses the controller's register face, as
// software would, but its accesses are not the driver's and are not traced.
#pragma once

#include <cstdint>

namespace kbolt::hw {

class SmbusController;

// The result another agent leaves in HST_D0 unless a test asks for another.
inline constexpr uint8_t kOtherAgentResult = 0xA5;

class OtherAgent {
 public:
  explicit OtherAgent(SmbusController &controller) : controller_(controller) {}

  // A status read that finds the semaphore free takes it; then `result` is left in HST_D0.
  // False, and nothing held, when the semaphore was taken already.
  bool Claim(uint8_t result);
  // Reads the result back and, when it still holds the semaphore, releases it with a write
  // of 1 to IN_USE. False when the result was no longer in HST_D0.
  bool Finish();
  // Someone else released the semaphore: the claim is gone, the result still to be read.
  void LoseClaim() { holding_ = false; }
  void Forget() {
    holding_ = false;
    waiting_ = false;
  }

  bool holding() const { return holding_; }
  // Claimed and not yet finished, whether or not the claim still stands.
  bool waiting() const { return waiting_; }
  uint8_t result() const { return result_; }

 private:
  SmbusController &controller_;
  bool holding_ = false;
  bool waiting_ = false;
  uint8_t result_ = 0;
};

}  // namespace kbolt::hw
