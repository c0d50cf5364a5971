#include "HostPlatform/Hardware/SensorDevice.h"

#include <algorithm>

namespace kbolt::hw {

SensorDevice::SensorDevice(bool pec, std::span<const uint16_t> initial) : SmbusTarget(pec) {
  std::copy_n(initial.begin(), std::min(initial.size(), registers_.size()), registers_.begin());
}

bool SensorDevice::AcceptByte(std::size_t position, uint8_t byte, uint8_t crc_before) {
  if (position == 0) {
    command_ = byte;
    return true;
  }
  const std::size_t data_index = position - 1;
  const std::size_t width = WriteWidth(command_);
  if (data_index < width) {
    return true;
  }
  return data_index == width && pec() && byte == crc_before;
}

void SensorDevice::CommitWrite(std::span<const uint8_t> written) {
  if (written.size() < 2) {
    return;  // send byte (or quick write)
  }
  const uint8_t command = written[0];
  uint16_t &value = registers_[command];
  // Two data bytes are a word unless the register is byte-wide, where the second one was
  // the PEC (verified on arrival).
  if (written.size() >= 3 && WriteWidth(command) == 2) {
    value = msb_first_ ? static_cast<uint16_t>(written[1] << 8 | written[2])
                       : static_cast<uint16_t>(written[1] | written[2] << 8);
  } else {
    value = static_cast<uint16_t>((value & 0xFF00) | written[1]);
  }
}

std::size_t SensorDevice::BuildReply(std::span<const uint8_t> written,
                                     std::span<uint8_t, kMaxReply - 1> reply) {
  if (written.size() > 1) {
    return 0;  // a process call or block traffic: not something this device answers
  }
  if (written.empty()) {
    reply[0] = static_cast<uint8_t>(registers_[0] & 0xFF);
    return 1;
  }
  const uint16_t value = registers_[written[0]];
  const bool wide = !byte_wide_[written[0]];
  reply[0] = static_cast<uint8_t>(msb_first_ && wide ? value >> 8 : value & 0xFF);
  reply[1] = static_cast<uint8_t>(msb_first_ && wide ? value & 0xFF : value >> 8);
  return ReadWidth(written[0]);
}

}  // namespace kbolt::hw
