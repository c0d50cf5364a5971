/*
 * Works out, before a port is granted, which SMBus function to drive and where its I/O window and
 * the PM timer lie. FindSystem runs the checks in order and fills the caller's SystemView as it
 * goes; the first check that fails ends the run with a one-line reason, and an empty string means
 * success. ListControllers walks the same class scan, so its positions are the numbers a
 * ControllerChoice selects by. OpenConfigForWriting and GrantPorts take the finished view, so they
 * belong after a FindSystem that returned empty.
 */
#include "HostPlatform/Linux/LinuxSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "HostPlatform/Hardware/LpcRegisters.h"
#include "SmbusHostRegisters.h"

namespace kbolt::linuxhw {
namespace {

constexpr uint16_t kVendorRegister = 0x00;
constexpr uint32_t kIntelVendor = 0x8086;
constexpr uint32_t kIoSpaceIndicator = 0x1;

// FADT fields (ACPI 6.x, table 5.9): byte offsets from the start of the table.
constexpr size_t kFadtPmTimerBlock = 76;
constexpr size_t kFadtPmTimerLength = 91;
constexpr size_t kFadtExtendedPmTimerBlock = 208;  // a Generic Address Structure
constexpr uint8_t kSystemIoSpace = 1;

// Capability numbers as Linux defines them; each is a bit position in the CapEff mask that
// HasCapability tests.
constexpr unsigned kCapSysRawio = 17;
constexpr unsigned kCapSysAdmin = 21;

// Assembles a little-endian value whatever the host's byte order: 08 04 00 00 gives 0x0408. There
// is no bounds check, so the caller must have established that at + count lies within the vector,
// and count may not exceed 4.
uint32_t Little(const std::vector<uint8_t> &bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  }
  return value;
}

// Tests one bit of the effective set, which is what the kernel checks, not the permitted one. A
// status file that is missing or has no CapEff line counts as not having the capability.
bool HasCapability(const std::string &status, unsigned capability) {
  std::ifstream file(status);
  std::string line;
  // /proc/self/status is a few dozen lines.
  for (int lines = 0; lines < 256 && std::getline(file, line); ++lines) {
    if (line.rfind("CapEff:", 0) == 0) {
      unsigned long long caps = 0;
      std::istringstream(line.substr(7)) >> std::hex >> caps;
      // CapEff is a hexadecimal mask: capability 17 is present when bit 0x20000 is set.
      return ((caps >> capability) & 1) != 0;
    }
  }
  return false;
}

// The lockdown file's line as securityfs shows it where this process cannot see it (an
// init that never mounted securityfs): read in a child that mounts securityfs in a mount
// namespace of its own, so that nothing of the system's mounts changes. Empty when that
// cannot be done.
std::string LockdownThroughOwnMount(const std::string &path) {
  const size_t slash = path.rfind('/');
  // The file's parent directory becomes the mount point, so a path with no directory, or one
  // directly under the root, is given up here.
  if (slash == std::string::npos || slash == 0) {
    return "";
  }
  const std::string mount_point = path.substr(0, slash);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return "";
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // The new namespace starts as a copy whose mounts may still be shared with the system's. They
    // must be made private, recursively, before securityfs is mounted, or the mount could
    // propagate back out.
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("securityfs", mount_point.c_str(), "securityfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) == 0) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      char text[128];
      const ssize_t got = fd >= 0 ? read(fd, text, sizeof text) : -1;
      if (got > 0) {
        (void)!write(fds[1], text, static_cast<size_t>(got));
      }
    }
    // _exit skips the exit handlers and stdio flushing the child inherited from the parent, which
    // would otherwise run twice. On a failed step nothing was written, so the parent reads an
    // empty text.
    _exit(0);
  }
  // The parent's copy of the write end has to go before the read loop: while it is open, read
  // would never report end of file and the loop would hang.
  close(fds[1]);
  std::string text;
  char buffer[128];
  // A failed fork gives -1: there is nothing to read or reap, and the text stays empty.
  if (child > 0) {
    for (ssize_t got; text.size() < 512 && (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(got));
    }
    waitpid(child, nullptr, 0);
  }
  close(fds[0]);
  return text.substr(0, text.find('\n'));
}

// The lockdown mode in force ("integrity", "confidentiality"), or empty when there is
// none. Where securityfs is not mounted it is read through a mount of the child's own;
// where even that fails the kernel has no lockdown module to ask, or kbolt cannot ask it
// (the port grant's refusal then says lockdown may be why).
std::string Lockdown(const std::string &path, bool system) {
  std::ifstream file(path);
  std::string text;
  std::getline(file, text);
  // The stream tests false both when the file could not be opened and when it held nothing to
  // read. The caller passes check_privileges as the flag, so a run with those checks off never
  // forks or mounts.
  if (!file && system) {
    text = LockdownThroughOwnMount(path);
  }
  // The kernel lists all modes and brackets the active one: "none [integrity] confidentiality"
  // gives "integrity". Text without brackets, the empty string included, counts as no lockdown.
  const size_t open = text.find('[');
  const size_t close = text.find(']', open);
  if (open == std::string::npos || close == std::string::npos) {
    return "";
  }
  const std::string mode = text.substr(open + 1, close - open - 1);
  return mode == "none" ? "" : mode;
}

}  // namespace

std::optional<uint16_t> FadtPmTimerPort(const std::string &fadt) {
  std::ifstream file(fadt, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  // An FADT is at most a few hundred bytes; read no more than a page.
  std::vector<uint8_t> bytes(4096);
  file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(file.gcount()));
  // 36 bytes is the common ACPI table header; having them also makes the read of the length field
  // at offset 4 valid.
  if (bytes.size() < 36 || bytes[0] != 'F' || bytes[1] != 'A' || bytes[2] != 'C' ||
      bytes[3] != 'P') {
    return std::nullopt;
  }
  // The table's own length field is trusted no further than the bytes actually read, so the
  // offsets checked against it below stay inside the vector.
  const size_t length = std::min<size_t>(Little(bytes, 4, 4), bytes.size());
  // The structure takes 12 bytes, so the table must reach 220. Its first byte is the address space
  // and its 64-bit address starts 4 bytes in, read here as two halves.
  if (length >= kFadtExtendedPmTimerBlock + 12 &&
      bytes[kFadtExtendedPmTimerBlock] == kSystemIoSpace) {
    const uint32_t low = Little(bytes, kFadtExtendedPmTimerBlock + 4, 4);
    const uint32_t high = Little(bytes, kFadtExtendedPmTimerBlock + 8, 4);
    // The timer is four ports wide: 0xFFFC is the highest start whose last byte, 0xFFFF, is still
    // a port. An unusable extended address falls through to the older field.
    if (high == 0 && low != 0 && low <= 0xFFFC) {
      return static_cast<uint16_t>(low);
    }
  }
  // A length byte of 4 says the block is present. Reaching offset 91 also covers the four address
  // bytes at 76.
  if (length > kFadtPmTimerLength && bytes[kFadtPmTimerLength] == 4) {
    const uint32_t port = Little(bytes, kFadtPmTimerBlock, 4);
    if (port != 0 && port <= 0xFFFC) {
      return static_cast<uint16_t>(port);
    }
  }
  return std::nullopt;
}

std::optional<uint16_t> ChipsetPmTimerPort(const std::string &pci, const PciLocation &smbus) {
  PciLocation lpc = smbus;
  lpc.function = 0;
  PciConfigFile config;
  if (!config.OpenReadOnly(pci, lpc)) {
    return std::nullopt;
  }
  const std::optional<uint32_t> control = config.Read(hw::lpc::kAcpiCntl, 8);
  const std::optional<uint32_t> pm_base = config.Read(hw::lpc::kPmBase, 16);
  // With the decode bit clear the base register may hold a value, but the chipset does not answer
  // at it.
  if (!control || !pm_base || (*control & hw::lpc::kAcpiEn) == 0) {
    return std::nullopt;
  }
  const auto base = static_cast<uint16_t>(*pm_base & hw::lpc::kPmBaseMask);
  // A base with all its mask bits set is what an all-ones read yields, so it is rejected like
  // zero.
  if (base == 0 || base == hw::lpc::kPmBaseMask) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(base + hw::lpc::kPmTmrOffset);
}

std::string OpenConfigForWriting(PciConfigFile &config, const SystemPaths &paths,
                                 const SystemView &view) {
  if (!config.Open(paths.pci, view.smbus)) {
    return "cannot open " + paths.pci + "/" + view.smbus.Name() +
           "/config for reading and writing (run kbolt as root)";
  }
  return "";
}

std::string GrantPorts(PortGrant &grant, const SystemView &view) {
  return grant.Grant(PortRange{view.io_base, SMB_IO_WINDOW_SIZE}, PortRange{view.pm_timer_port, 4});
}

std::vector<ListedController> ListControllers(const std::string &pci) {
  std::vector<ListedController> listed;
  for (const PciLocation &where : FindPciClass(pci, kSmbusClass)) {
    PciConfigFile config;
    std::optional<uint32_t> vendor;
    if (config.OpenReadOnly(pci, where)) {
      vendor = config.Read(kVendorRegister, 16);
    }
    // An empty optional compares unequal to the Intel vendor, so an unreadable function is still
    // listed, as unsupported, and the later ones keep their numbers.
    listed.push_back(ListedController{where, vendor.value_or(0xFFFF), vendor == kIntelVendor});
  }
  return listed;
}

// On a refusal the view may be partly filled, for instance with the controller but no timer port,
// so use it only after an empty return. A PCI address takes precedence over a number when both are
// given.
std::string FindSystem(const SystemPaths &paths, SystemView &view, const ControllerChoice &choice) {
  if (!PciDirectoryReadable(paths.pci)) {
    return "no sysfs: " + paths.pci + " cannot be listed (mount sysfs on /sys)";
  }
  const std::vector<PciLocation> found = FindPciClass(paths.pci, kSmbusClass);
  if (found.empty()) {
    return kNoController;
  }
  if (choice.pci) {
    if (std::find_if(found.begin(), found.end(), [&](const PciLocation &at) {
          return at.Name() == choice.pci->Name();
        }) == found.end()) {
      return "no SMBus host controller at " + choice.pci->Name() +
             " (kbolt detect -l --hardware linux lists this machine's)";
    }
    view.smbus = *choice.pci;
  } else if (choice.number) {
    // Numbers count from zero: with two controllers, 0 and 1 are accepted and 2 is refused.
    if (*choice.number >= found.size()) {
      return "no I2C bus " + std::to_string(*choice.number) + ": this machine has " +
             std::to_string(found.size()) + " SMBus host controller" +
             (found.size() == 1 ? "" : "s") + " (kbolt detect -l --hardware linux lists them)";
    }
    view.smbus = found[*choice.number];
  } else {
    view.smbus = found.front();
  }
  if (paths.check_privileges && geteuid() != 0) {
    return "--hardware linux needs root: run kbolt as root (the controller's ports and "
           "configuration registers are root's)";
  }
  if (paths.check_privileges && !HasCapability(paths.process_status, kCapSysRawio)) {
    return "no CAP_SYS_RAWIO: this process may not reach I/O ports; run kbolt as root "
           "without dropping that capability";
  }
  if (paths.check_privileges && !HasCapability(paths.process_status, kCapSysAdmin)) {
    return "no CAP_SYS_ADMIN: Linux shows this process only the first 64 bytes of a PCI "
           "function's configuration registers (host configuration, 0x40, lies past them) yet "
           "lets it write them; run kbolt as root without dropping that capability";
  }
  if (const std::string mode = Lockdown(paths.lockdown, paths.check_privileges); !mode.empty()) {
    return "the kernel is locked down (" + mode +
           "), so it refuses user-space port access: boot without lockdown (Secure Boot off, "
           "or lockdown=none) to use --hardware linux";
  }
  PciConfigFile config;
  if (!config.OpenReadOnly(paths.pci, view.smbus)) {
    return "cannot read the configuration registers of the SMBus controller at " +
           view.smbus.Name() + " (" + paths.pci + "/" + view.smbus.Name() + "/config)";
  }
  // The driver programs an ICH-style controller; another vendor's SMBus function (AMD's,
  // for one) keeps other registers at these offsets, which the driver must not write.
  const std::optional<uint32_t> vendor_read = config.Read(kVendorRegister, 16);
  const std::optional<uint32_t> bar_read = config.Read(SMB_CFG_IO_BASE, 32);
  if (!vendor_read || !bar_read) {
    return "cannot read the configuration registers of the SMBus controller at " +
           view.smbus.Name() + ": Linux gave a short read";
  }
  const uint32_t vendor = *vendor_read;
  if (vendor != kIntelVendor) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", vendor);
    return "the SMBus controller at " + view.smbus.Name() + " is not Intel's (vendor " + text +
           "): the driver's registers are those of Intel's ICH-style controller, and they mean "
           "something else there";
  }
  const uint32_t bar = *bar_read;
  view.io_base = static_cast<uint16_t>(bar & SMB_IO_BASE_MASK);
  // Bit 0 of the base address register marks an I/O window rather than a memory one. The
  // all-mask-bits case catches an all-ones register, in which bit 0 is set too.
  if ((bar & kIoSpaceIndicator) == 0 || view.io_base == 0 || view.io_base == SMB_IO_BASE_MASK) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", bar);
    return "the SMBus controller at " + view.smbus.Name() + " has no I/O window (register " +
           "0x20 reads " + text + "): the firmware left it unprogrammed, so there is nothing " +
           "safe to reach";
  }
  // A bound driver is recorded here, not refused.
  view.driver = BoundDriver(paths.pci, view.smbus);
  // The firmware's table is asked first; the chipset register is the fallback, and the view notes
  // which one answered.
  if (const auto port = FadtPmTimerPort(paths.fadt)) {
    view.pm_timer_port = *port;
    view.pm_timer_source = PmTimerSource::kFadt;
  } else if (const auto chipset = ChipsetPmTimerPort(paths.pci, view.smbus)) {
    view.pm_timer_port = *chipset;
    view.pm_timer_source = PmTimerSource::kChipset;
  } else {
    return "no ACPI PM timer: neither the FADT (" + paths.fadt +
           ") nor the chipset's PM base register gives its port, and the driver needs it to "
           "measure the TSC rate it waits by";
  }
  return "";
}

}  // namespace kbolt::linuxhw
