#include "HostPlatform/Hardware/OtherAgent.h"

#include "HostPlatform/Hardware/SmbusController.h"
#include "HostPlatform/Hardware/SmbusRegisters.h"

namespace kbolt::hw {

bool OtherAgent::Claim(uint8_t result) {
  if ((controller_.Read(smbus::kHstSts) & smbus::kStsInUse) != 0) {
    return false;
  }
  controller_.Write(smbus::kHstD0, result);
  holding_ = true;
  waiting_ = true;
  result_ = result;
  return true;
}

bool OtherAgent::Finish() {
  const bool held = holding_;
  holding_ = false;
  waiting_ = false;
  const bool intact = controller_.Read(smbus::kHstD0) == result_;
  if (held) {
    controller_.Write(smbus::kHstSts, smbus::kStsInUse);
  }
  return intact;
}

}  // namespace kbolt::hw
