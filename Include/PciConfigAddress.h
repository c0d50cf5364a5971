// The configuration-address layout that the register-access protocol's records carry and the
// PCI Express window lays out in memory: register 0-11, function 12-14, device 15-19, bus
// 20-27. Encoded and decoded here only, by the driver and by the firmware that answers it.
#pragma once

#include "Base.h"

inline constexpr UINT32 PCI_CONFIG_REGISTER_MASK = 0xFFF;
inline constexpr UINT32 PCI_CONFIG_FUNCTION_SHIFT = 12;
inline constexpr UINT32 PCI_CONFIG_FUNCTION_MASK = 0x7;
inline constexpr UINT32 PCI_CONFIG_DEVICE_SHIFT = 15;
inline constexpr UINT32 PCI_CONFIG_DEVICE_MASK = 0x1F;
inline constexpr UINT32 PCI_CONFIG_BUS_SHIFT = 20;
inline constexpr UINT32 PCI_CONFIG_BUS_MASK = 0xFF;
// The bits a configuration address may hold: one segment's 256 MiB window.
inline constexpr UINT32 PCI_CONFIG_ADDRESS_MASK = 0x0FFFFFFF;

struct PCI_CONFIG_LOCATION {
  UINT8 Bus;
  UINT8 Device;
  UINT8 Function;
  UINT16 Register;
};

// Fields wider than their place are cut to it, as the hardware would cut them.
constexpr UINT32 PciConfigAddress(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register) {
  return ((Bus & PCI_CONFIG_BUS_MASK) << PCI_CONFIG_BUS_SHIFT) |
         ((Device & PCI_CONFIG_DEVICE_MASK) << PCI_CONFIG_DEVICE_SHIFT) |
         ((Function & PCI_CONFIG_FUNCTION_MASK) << PCI_CONFIG_FUNCTION_SHIFT) |
         (Register & PCI_CONFIG_REGISTER_MASK);
}

constexpr UINT32 PciConfigAddress(const PCI_CONFIG_LOCATION &Location) {
  return PciConfigAddress(Location.Bus, Location.Device, Location.Function, Location.Register);
}

// Bits above the bus (another segment's window, or none) are ignored.
constexpr PCI_CONFIG_LOCATION PciConfigLocation(UINT64 Address) {
  return {static_cast<UINT8>((Address >> PCI_CONFIG_BUS_SHIFT) & PCI_CONFIG_BUS_MASK),
          static_cast<UINT8>((Address >> PCI_CONFIG_DEVICE_SHIFT) & PCI_CONFIG_DEVICE_MASK),
          static_cast<UINT8>((Address >> PCI_CONFIG_FUNCTION_SHIFT) & PCI_CONFIG_FUNCTION_MASK),
          static_cast<UINT16>(Address & PCI_CONFIG_REGISTER_MASK)};
}

static_assert(PciConfigAddress(0, 31, 4, 0x20) == 0xFC020);
static_assert(PciConfigLocation(0xFC020).Device == 31 && PciConfigLocation(0xFC020).Function == 4);
