#include "HostPlatform/Linux/LinuxHardware.h"

#include <x86intrin.h>

#include <ctime>

#include "HostPlatform/Hardware/EcamLayout.h"
#include "HostPlatform/Hardware/LpcRegisters.h"
#include "HostPlatform/Hardware/SmbusRegisters.h"
#include "HostPlatform/Hardware/Trace.h"
#include "KestrelBoltSettings.h"
#include "PciConfigAddress.h"
#include "SmbusHostRegisters.h"

namespace kbolt::linuxhw {
namespace {

constexpr const char *kPortRefused =
    "port outside the SMBus controller's window and the PM timer: refused, not reached";
constexpr const char *kTimerWriteRefused = "write to the PM timer: refused, not reached";
constexpr const char *kConfigReadUnrouted =
    "configuration read of a register not routed to this machine: reads all ones";
constexpr const char *kConfigWriteRefused =
    "configuration write outside the SMBus function's command and host configuration: refused";

uint32_t AllOnes(unsigned width) {
  return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

}  // namespace

LinuxHardware::LinuxHardware(const SystemView &view) : view_(view) {}

LinuxHardware::~LinuxHardware() {
  if (holding_) {
    EndCall();
  }
}

std::string LinuxHardware::OpenConfigOnly(const SystemPaths &paths) {
  if (!config_.Open(paths.pci, view_.smbus)) {
    return "cannot open " + paths.pci + "/" + view_.smbus.Name() +
           "/config for reading and writing (run kbolt as root)";
  }
  return "";
}

std::string LinuxHardware::Open(const SystemPaths &paths) {
  if (std::string problem = OpenConfigOnly(paths); !problem.empty()) {
    return problem;
  }
  if (std::string problem = ports_.Grant(PortRange{view_.io_base, SMB_IO_WINDOW_SIZE},
                                         PortRange{view_.pm_timer_port, 4});
      !problem.empty()) {
    return problem;
  }
  ports_granted_ = true;
  return "";
}

UINT64 LinuxHardware::ConfigAddress(UINT16 segment, UINT32 configuration_address) {
  // Only segment 0 is routed; 0 tells the driver there is no such function.
  return segment == 0 ? PCI_EXPRESS_BASE + (configuration_address & PCI_CONFIG_ADDRESS_MASK) : 0;
}

LinuxHardware::Decoded LinuxHardware::Decode(UINTN address) const {
  if (address < PCI_EXPRESS_BASE || address - PCI_EXPRESS_BASE >= hw::kEcamWindowBytes) {
    return {Target::kNone, 0};
  }
  const UINT64 relative = address - PCI_EXPRESS_BASE;
  const hw::EcamLocation at = hw::EcamDecode(relative);
  const uint8_t function = at.function;
  const uint16_t reg = at.reg;
  if (at.bus != 0 || at.device != hw::lpc::kDevice) {
    return {Target::kNone, reg};
  }
  if (function == SMBUS_PCI_FUNCTION) {
    return {Target::kSmbus, reg};
  }
  // The driver reads the PM base and decode control on function 0; function 2 repeats the
  // base.
  if ((function == hw::lpc::kLpcFunction || function == hw::lpc::kPmFunction) &&
      reg >= hw::lpc::kPmBase && reg < hw::lpc::kPmBase + 2) {
    return {Target::kPmBase, reg};
  }
  if (function == hw::lpc::kLpcFunction && reg == hw::lpc::kAcpiCntl) {
    return {Target::kPmControl, reg};
  }
  return {Target::kNone, reg};
}

UINT32 LinuxHardware::MmioRead(UINTN address, UINT32 width) {
  const Decoded where = Decode(address);
  uint32_t value = AllOnes(width);
  switch (where.target) {
    case Target::kSmbus:
      value = config_.Read(where.offset, width);
      break;
    case Target::kPmBase: {
      const uint32_t base = static_cast<uint32_t>(view_.pm_timer_port - hw::lpc::kPmTmrOffset) |
                            hw::lpc::kPmBaseIoSpace;
      value = (base >> (8 * (where.offset - hw::lpc::kPmBase))) & AllOnes(width);
      break;
    }
    case Target::kPmControl:
      value = width == 8 ? hw::lpc::kAcpiEn : AllOnes(width);
      break;
    case Target::kNone:
      Refuse(kConfigReadUnrouted, static_cast<uint32_t>(address));
      break;
  }
  TraceConfig(false, address, width, value);
  return value;
}

VOID LinuxHardware::MmioWrite(UINTN address, UINT32 width, UINT32 value) {
  const Decoded where = Decode(address);
  // The two registers the driver programs: I/O decode in the command register, host
  // enable and mode in host configuration.
  const bool owned = where.target == Target::kSmbus && width == 8 &&
                     (where.offset == SMB_CFG_COMMAND || where.offset == SMB_CFG_HOST_CONFIG);
  if (!owned) {
    Refuse(kConfigWriteRefused, static_cast<uint32_t>(address));
    return;
  }
  TraceConfig(true, address, width, value);
  config_.Write(where.offset, width, value);
}

bool LinuxHardware::InWindow(uint16_t port, unsigned bytes) const {
  return ports_granted_ && PortRange{view_.io_base, SMB_IO_WINDOW_SIZE}.Holds(port, bytes);
}

bool LinuxHardware::InTimer(uint16_t port, unsigned bytes) const {
  return ports_granted_ && PortRange{view_.pm_timer_port, 4}.Holds(port, bytes);
}

UINT8 LinuxHardware::PortRead8(UINT16 port) {
  if (!InWindow(port, 1) && !InTimer(port, 1)) {
    Refuse(kPortRefused, port);
    return 0xFF;
  }
  const uint8_t value = ports_.In8(port);
  TracePort(false, port, 8, value);
  return value;
}

VOID LinuxHardware::PortWrite8(UINT16 port, UINT8 value) {
  if (!InWindow(port, 1)) {
    Refuse(InTimer(port, 1) ? kTimerWriteRefused : kPortRefused, port);
    return;
  }
  TracePort(true, port, 8, value);
  ports_.Out8(port, value);
}

UINT32 LinuxHardware::PortRead32(UINT16 port) {
  // The timer is the one dword register; the controller's registers are bytes.
  if (!InTimer(port, 4)) {
    Refuse(kPortRefused, port);
    return 0xFFFFFFFF;
  }
  const uint32_t value = ports_.In32(port);
  TracePort(false, port, 32, value);
  return value;
}

UINT64 LinuxHardware::ReadTsc() {
  return __rdtsc();
}

VOID LinuxHardware::Pause() {
  _mm_pause();
}

UINT64 LinuxHardware::NowPs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<UINT64>(now.tv_sec) * 1'000'000'000'000ULL +
         static_cast<UINT64>(now.tv_nsec) * 1000ULL;
}

UINT64 LinuxHardware::PlatformTscHz() {
  if (tsc_hz_ != 0) {
    return tsc_hz_;
  }
  // Each end is a TSC reading between two clock readings, taken as at their middle.
  auto sample = [](UINT64 &tsc) {
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &before);
    tsc = __rdtsc();
    clock_gettime(CLOCK_MONOTONIC_RAW, &after);
    const auto ns = [](const timespec &t) {
      return static_cast<unsigned __int128>(t.tv_sec) * 1'000'000'000u +
             static_cast<unsigned __int128>(t.tv_nsec);
    };
    return (ns(before) + ns(after)) / 2;
  };
  UINT64 tsc0 = 0, tsc1 = 0;
  const unsigned __int128 t0 = sample(tsc0);
  const timespec wait{0, 20'000'000};
  nanosleep(&wait, nullptr);
  const unsigned __int128 t1 = sample(tsc1);
  if (t1 <= t0 || tsc1 <= tsc0) {
    return 0;
  }
  tsc_hz_ =
      static_cast<UINT64>(static_cast<unsigned __int128>(tsc1 - tsc0) * 1'000'000'000u / (t1 - t0));
  return tsc_hz_;
}

void LinuxHardware::BeginCall() {
  sigset_t hold;
  sigemptyset(&hold);
  sigaddset(&hold, SIGINT);
  sigaddset(&hold, SIGTERM);
  holding_ = sigprocmask(SIG_BLOCK, &hold, &held_) == 0;
}

void LinuxHardware::EndCall() {
  if (holding_) {
    holding_ = false;
    // A signal that came during the call is delivered here, between calls.
    sigprocmask(SIG_SETMASK, &held_, nullptr);
  }
}

void LinuxHardware::Refuse(const char *what, uint32_t value) {
  if (complaints_ != nullptr) {
    complaints_->OnComplaint(
        kbolt::hw::ModelComplaint{kbolt::hw::ComplaintKind::kGuestError, -1, what, value, NowPs()});
  }
}

void LinuxHardware::TracePort(bool write, uint16_t port, unsigned width, uint32_t value) {
  if (trace_ == nullptr) {
    return;
  }
  if (InWindow(port, 1)) {
    const auto offset = static_cast<uint8_t>(port - view_.io_base);
    trace_->OnPort(kbolt::hw::PortAccess{
        write, port, offset, width, kbolt::hw::smbus::RegisterName(offset), 0, value, NowPs()});
  } else {
    trace_->OnPort(kbolt::hw::PortAccess{
        write, port, static_cast<uint16_t>(hw::lpc::kPmTmrOffset + port - view_.pm_timer_port),
        width, "PM_TMR", -1, value, NowPs()});
  }
}

void LinuxHardware::TraceConfig(bool write, UINTN address, unsigned width, uint32_t value) {
  if (trace_ != nullptr) {
    trace_->OnConfig(kbolt::hw::ConfigAccess{write, address, width, value, false, NowPs()});
  }
}

}  // namespace kbolt::linuxhw
