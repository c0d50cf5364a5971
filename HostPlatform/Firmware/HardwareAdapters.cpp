/*
 * Two boards behind one hardware interface. MachineHardware passes each access on to a simulated
 * machine it only refers to, so that machine must outlive it. EmptyBoardHardware keeps bytes in
 * maps and a TSC that moves by a fixed step per access; its timer port is computed from that same
 * TSC, so both clocks agree.
 */
#include "HostPlatform/Firmware/HardwareAdapters.h"

#include "HostPlatform/Hardware/Machine.h"
#include "HostPlatform/Hardware/VirtualClock.h"

namespace kbolt::fw {

MachineHardware::MachineHardware(kbolt::hw::Machine &machine) : machine_(machine) {
  machine_.RequireClaim(true);
}

UINT8 MachineHardware::PortRead8(UINT16 port) {
  return machine_.IoRead8(port);
}
VOID MachineHardware::PortWrite8(UINT16 port, UINT8 value) {
  machine_.IoWrite8(port, value);
}
UINT32 MachineHardware::PortRead32(UINT16 port) {
  return machine_.IoRead32(port);
}

UINT32 MachineHardware::MmioRead(UINTN address, UINT32 width) {
  return static_cast<UINT32>(machine_.MmioRead(address, width));
}

VOID MachineHardware::MmioWrite(UINTN address, UINT32 width, UINT32 value) {
  machine_.MmioWrite(address, width, value);
}

UINT64 MachineHardware::ReadTsc() {
  return machine_.ReadTsc();
}
VOID MachineHardware::Pause() {
  machine_.Pause();
}

// The machine takes bus, device, function and register separately, so the packed address is split
// first.
UINT64 MachineHardware::ConfigAddress(UINT16 segment, UINT32 configuration_address) {
  const PCI_CONFIG_LOCATION where = PciConfigLocation(configuration_address);
  return machine_.EcamAddress(segment, where.Bus, where.Device, where.Function, where.Register);
}

void MachineHardware::SetTraceSink(kbolt::hw::TraceSink *sink) {
  machine_.SetTraceSink(sink);
}
void MachineHardware::SetComplaintSink(kbolt::hw::ComplaintSink *sink) {
  machine_.SetComplaintSink(sink);
}
UINT64 MachineHardware::NowPs() {
  return machine_.clock().now_ps();
}
void MachineHardware::BeginCall() {
  machine_.BeginCall();
}

// Memory is kept byte by byte, low byte first: 0x0501 is stored as 0x01, then 0x05.
EmptyBoardHardware::EmptyBoardHardware() {
  memory_[kPmTimerBaseRegister] = static_cast<UINT8>(kPmTimerBase & 0xFF);
  memory_[kPmTimerBaseRegister + 1] = static_cast<UINT8>(kPmTimerBase >> 8);
}

UINT8 EmptyBoardHardware::PortRead8(UINT16 port) {
  Tick();
  const auto found = ports_.find(port);
  return found == ports_.end() ? 0 : found->second;
}

VOID EmptyBoardHardware::PortWrite8(UINT16 port, UINT8 value) {
  Tick();
  ports_[port] = value;
}

// The port number is ignored. With 100 TSC ticks per access the timer first reads 1 on the seventh
// access (700 * 3579545 / 2500000000 is just over 1), and the mask makes it wrap at 24 bits.
UINT32 EmptyBoardHardware::PortRead32(UINT16) {
  Tick();
  // Whole timer ticks elapsed, computed without overflow for any realistic TSC value.
  return static_cast<UINT32>(kbolt::hw::MulDiv64(tsc_, kPmTimerHz, kTscHz) & 0xFFFFFF);
}

// Width is in bits and must not exceed 32, or the shift would outgrow the value. Looking up with
// find rather than [] keeps reads from adding entries to memory().
UINT32 EmptyBoardHardware::MmioRead(UINTN address, UINT32 width) {
  Tick();
  UINT32 value = 0;
  for (UINT32 byte = 0; byte < width / 8; byte++) {
    const auto found = memory_.find(address + byte);
    value |= static_cast<UINT32>(found == memory_.end() ? 0 : found->second) << (8 * byte);
  }
  return value;
}

VOID EmptyBoardHardware::MmioWrite(UINTN address, UINT32 width, UINT32 value) {
  Tick();
  for (UINT32 byte = 0; byte < width / 8; byte++) {
    memory_[address + byte] = static_cast<UINT8>(value >> (8 * byte));
  }
}

UINT64 EmptyBoardHardware::ReadTsc() {
  Tick();
  return tsc_;
}

VOID EmptyBoardHardware::Pause() {
  Tick();
}

// Each segment takes 256 MiB: segment 1 starts at 0x90000000. The cast comes before the shift so
// that high segments are not lost in 32-bit arithmetic.
UINT64 EmptyBoardHardware::ConfigAddress(UINT16 segment, UINT32 configuration_address) {
  return kEcamBase + (static_cast<UINT64>(segment) << 28) +
         (configuration_address & PCI_CONFIG_ADDRESS_MASK);
}

}  // namespace kbolt::fw
