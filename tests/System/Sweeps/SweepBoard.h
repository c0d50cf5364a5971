// A board for the sweeps: the simulated machine with an EEPROM at 0x50, behind the host
// firmware with the TSC frequency published and a valid topology HOB, so that every
// start-up step succeeds unless a sweep takes something away.
#pragma once

#include <memory>
#include <vector>

#include "Guid/ChipsetTopology.h"
#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Firmware/HardwareAdapters.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/Machine.h"
#include "tests/Support/ComplaintLog.h"

namespace kbolt::sweeps {

inline constexpr UINT8 kEeprom = 0x50;
inline constexpr UINT64 kTscHz = 2500000000ULL;

struct SweepBoard {
  explicit SweepBoard(const kbolt::fw::FirmwareOptions &options = {}, bool topology = true)
      : board(machine) {
    machine.SetComplaintSink(&complaints);
    machine.bus(0).Attach(kEeprom, std::make_unique<kbolt::hw::EepromDevice>());
    firmware = std::make_unique<kbolt::fw::Firmware>(options, &board);
    firmware->PublishTscFrequency(kTscHz);
    if (topology) {
      firmware->hobs().AddChipsetTopology({});
    }
  }

  EFI_STATUS Boot() { return firmware->Boot(); }

  // A quick write to the EEPROM through the installed protocol, as SMM code would make it.
  EFI_STATUS QuickWrite() {
    EFI_SMBUS_HC_PROTOCOL *smbus = firmware->SmbusProtocol();
    machine.BeginCall();
    return smbus->Execute(smbus, EFI_SMBUS_DEVICE_ADDRESS{kEeprom}, 0, EfiSmbusQuickWrite, FALSE,
                          nullptr, nullptr);
  }

  kbolt::test::ComplaintLog complaints;
  kbolt::hw::Machine machine;
  kbolt::fw::MachineHardware board;
  std::unique_ptr<kbolt::fw::Firmware> firmware;
};

}  // namespace kbolt::sweeps
