#include "HostPlatform/Hardware/SensorDevice.h"

#include <algorithm>

namespace kbolt::hw {

SensorDevice::SensorDevice(bool pec, std::span<const uint16_t> initial) : SmbusTarget(pec) {
  std::copy_n(initial.begin(), std::min(initial.size(), registers_.size()), registers_.begin());
}

bool SensorDevice::AcceptByte(std::size_t position, uint8_t byte, uint8_t crc_before) {
  crc_before_last_ = crc_before;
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
  if (written.empty()) {
    return;  // quick write
  }
  const uint8_t command = written[0];
  std::span<const uint8_t> data = written.subspan(1);
  // With PEC, the last byte of a frame shorter than the register's width (a send byte, a
  // byte write to a word register) is its PEC when it equals the CRC of all before it; a
  // PEC after the full width was checked on arrival. A PEC is never data.
  if (pec() && !data.empty() && data.back() == crc_before_last_) {
    data = data.first(data.size() - 1);
  }
  uint16_t &value = registers_[command];
  if (data.size() == 2) {
    value = msb_first_ ? static_cast<uint16_t>(data[0] << 8 | data[1])
                       : static_cast<uint16_t>(data[0] | data[1] << 8);
  } else if (data.size() == 1) {
    value = static_cast<uint16_t>((value & 0xFF00) | data[0]);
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
