// What the Linux backend finds on the running system before it touches anything: the SMBus
// host controller (PCI class 0x0C05), its I/O window, the kernel driver bound to it, and
// the ACPI PM timer's port. Finding them reads sysfs and the ACPI tables only; the checks
// that the process may reach the ports come with it, so that a refusal is one line with
// nothing touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostPlatform/Linux/PortGrant.h"
#include "HostPlatform/Linux/SysfsPci.h"

namespace kbolt::linuxhw {

// Where the system's views live; tests point them at a fixture.
struct SystemPaths {
  std::string pci = kSysfsPciDevices;
  std::string fadt = "/sys/firmware/acpi/tables/FACP";
  std::string lockdown = "/sys/kernel/security/lockdown";
  std::string process_status = "/proc/self/status";
  // Where a run records the configuration it found until it has put it back (kbolt reset
  // reads it after a run that could not).
  std::string state_dir = "/run/kbolt";
  // Whether the process's own identity and capabilities are checked (tests run unprivileged).
  bool check_privileges = true;
};

enum class PmTimerSource : uint8_t {
  kFadt,     // the ACPI FADT's PM timer block (X_PM_TMR_BLK, else PM_TMR_BLK)
  kChipset,  // the chipset's PM base register (ICH-style: LPC bridge offset 0x40)
};

struct SystemView {
  PciLocation smbus;
  uint16_t io_base = 0;  // the controller's 32-byte window starts here
  std::optional<std::string> driver;
  uint16_t pm_timer_port = 0;
  PmTimerSource pm_timer_source = PmTimerSource::kFadt;
};

inline constexpr uint16_t kSmbusClass = 0x0C05;
inline constexpr const char *kNoController =
    "no SMBus host controller (PCI class 0x0C05) on this machine";

// Which SMBus function to drive: the number detect -l lists it by (I2CBUS), or its PCI
// address; neither: the first listed.
struct ControllerChoice {
  std::optional<unsigned> number;
  std::optional<PciLocation> pci;
};

// One SMBus function (class 0x0C05) of this machine, as detect -l lists them.
struct ListedController {
  PciLocation where;
  uint32_t vendor = 0;     // 0xFFFF when its configuration cannot be read
  bool supported = false;  // Intel's ICH-style controller, the one the driver programs
};

// Every SMBus function in sysfs's name order: the numbers are the positions.
std::vector<ListedController> ListControllers(const std::string &pci);

// The PM timer port the FADT gives (System I/O space only), or nothing.
std::optional<uint16_t> FadtPmTimerPort(const std::string &fadt);
// The PM timer port of an ICH-style chipset's PM base register on the LPC bridge (function
// 0 of the SMBus function's device), when its decode is on; or nothing.
std::optional<uint16_t> ChipsetPmTimerPort(const std::string &pci, const PciLocation &smbus);

// The SMBus function's config file opened for the two writes the backend makes; why not,
// or empty.
std::string OpenConfigForWriting(PciConfigFile &config, const SystemPaths &paths,
                                 const SystemView &view);
// The two port ranges the backend is granted: the controller's window and the timer.
std::string GrantPorts(PortGrant &grant, const SystemView &view);

// Fills `view`; on a refusal returns the one line that says why (empty: found).
std::string FindSystem(const SystemPaths &paths, SystemView &view,
                       const ControllerChoice &choice = {});

}  // namespace kbolt::linuxhw
