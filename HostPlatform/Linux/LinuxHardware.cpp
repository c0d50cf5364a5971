/*
 * Carries the driver's configuration, port and time accesses to the real machine, letting through
 * only the SMBus function, its I/O window and the PM timer. Opening saves the controller's
 * configuration and arms its restoration; Close or End puts it back. The first failure is latched
 * in failure_, after which the driver's accesses to the controller are refused while the put-back
 * still works, because it uses the config file directly. A caller is expected to ask MustEnd and
 * then call End, which does not go on with the run.
 */
#include "HostPlatform/Linux/LinuxHardware.h"

#include <x86intrin.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "HostPlatform/Hardware/EcamLayout.h"
#include "HostPlatform/Hardware/LpcRegisters.h"
#include "HostPlatform/Hardware/SmbusRegisters.h"
#include "HostPlatform/Hardware/Trace.h"
#include "HostPlatform/Linux/SignalHold.h"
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

constexpr const char *kStoppedRefused =
    "access after the board stopped reaching the controller: refused, not reached";
// Host configuration's SPD write-disable bit: set, the controller fails writes to
// 0x50-0x57; it clears only at a platform reset.
constexpr uint8_t kSpdWriteDisable = 0x10;

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined in C++. Width 8
// gives 0xFF.
uint32_t AllOnes(unsigned width) {
  return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

}  // namespace

// real_name_ is a member so that the pointer TraceConfig hands to the trace stays valid for the
// life of this object.
LinuxHardware::LinuxHardware(const SystemView &view) : view_(view), real_name_(view.smbus.Name()) {}

LinuxHardware::~LinuxHardware() {
  Close();
}

std::string LinuxHardware::OpenConfig(const SystemPaths &paths) {
  paths_ = paths;
  if (std::string problem = OpenConfigForWriting(config_, paths, view_); !problem.empty()) {
    return problem;
  }
  // Held from before the first read of what will be put back, so that no signal falls
  // between saving it and the handler that restores it.
  SignalHold::Start(RestoreArmed);
  const std::optional<uint32_t> command = config_.Read(SMB_CFG_COMMAND, 8);
  const std::optional<uint32_t> host = config_.Read(SMB_CFG_HOST_CONFIG, 8);
  if (!command || !host) {
    SignalHold::Stop();
    return "cannot read the command and host configuration registers of the SMBus controller "
           "at " +
           view_.smbus.Name() +
           " (Linux gave a short read; it shows a process without "
           "CAP_SYS_ADMIN only 64 bytes): nothing written";
  }
  found_ = ConfigBytes{static_cast<uint8_t>(*command), static_cast<uint8_t>(*host)};
  // found_ must end up as the state before any run touched the controller. An earlier record
  // therefore wins over the values just read and is not overwritten; a new record is written only
  // when there is none.
  if (const auto earlier = ReadSavedConfiguration(paths.state_dir, view_.smbus)) {
    // A run that could not put its changes back (killed): what it found is the board as
    // found, not what it left.
    found_ = *earlier;
    inherited_ = true;
    notice_ =
        "a kbolt run before this one did not put back the configuration of the "
        "controller at " +
        view_.smbus.Name() +
        " (killed?): this run puts back what "
        "that run found, " +
        FormatConfigBytes(found_);
    notice_.pop_back();
  } else {
    WriteSavedConfiguration(paths.state_dir, view_.smbus, found_);
  }
  // From here Close has something to undo and MmioWrite may write. The restore is armed with
  // found_ only after its final value is settled.
  saved_ = true;
  ArmRestore(config_.fd(), found_, SavedConfigurationPath(paths.state_dir, view_.smbus));
  return "";
}

// ports_ stays null on this path, so InWindow and InTimer are false and port accesses are refused,
// while configuration accesses work.
std::string LinuxHardware::OpenConfigOnly(const SystemPaths &paths) {
  return OpenConfig(paths);
}

std::string LinuxHardware::OpenWithPorts(const SystemPaths &paths, const PortIo &ports) {
  if (std::string problem = OpenConfig(paths); !problem.empty()) {
    return problem;
  }
  ports_ = &ports;
  return "";
}

std::string LinuxHardware::Open(const SystemPaths &paths) {
  if (std::string problem = OpenConfig(paths); !problem.empty()) {
    return problem;
  }
  if (std::string problem = GrantPorts(grant_, view_); !problem.empty()) {
    // Undoes what OpenConfig set up: the armed restore, the held signals and the record on disk.
    Close();
    return problem;
  }
  ports_ = &grant_;
  return "";
}

// Returns an empty string on success. With nothing written by this run and nothing inherited from
// an earlier one, the registers are left alone.
std::string LinuxHardware::PutBack() {
  if (!written_ && !inherited_) {
    return "";
  }
  // Host configuration first, as the signal handler does.
  const struct {
    uint16_t offset;
    uint8_t value;
  } registers[] = {{SMB_CFG_HOST_CONFIG, found_.host_config}, {SMB_CFG_COMMAND, found_.command}};
  bool back = true;
  for (const auto &r : registers) {
    // A register that already holds its value is not written again. A failed read compares unequal
    // to the value, so the write is still tried.
    if (config_.Read(r.offset, 8) != std::optional<uint32_t>(r.value)) {
      // The write stands before `back` in the condition so that the command register is attempted
      // even when host configuration failed.
      back = config_.Write(r.offset, 8, r.value) && back;
    }
  }
  if (!back) {
    return "could not put back the configuration of the controller at " + view_.smbus.Name() +
           " (" + FormatConfigBytes(found_).substr(0, 40) +
           "): kbolt reset --hardware linux "
           "tries again";
  }
  return "";
}

// Clearing saved_ makes a second call do nothing, so the destructor can follow an explicit Close.
// If the put-back fails, the record stays on disk for kbolt reset or the next run to use, and the
// signal hold ends only after all of this.
void LinuxHardware::Close() {
  if (!saved_) {
    return;
  }
  saved_ = false;
  DisarmRestore();
  if (const std::string problem = PutBack(); !problem.empty()) {
    std::fprintf(stderr, "kbolt: %s\n", problem.c_str());
  } else {
    unlink(SavedConfigurationPath(paths_.state_dir, view_.smbus).c_str());
  }
  ports_ = nullptr;
  SignalHold::Stop();
}

bool LinuxHardware::MustEnd() {
  return !failure_.empty() || SignalHold::Pending() != 0;
}

// Ends the process after restoring the configuration. A pending signal comes first in the message,
// with any latched failure in brackets behind it, and the process then ends by that signal;
// without one it exits with status 1.
void LinuxHardware::End(unsigned calls) {
  const int signal = SignalHold::Pending();
  char name[16];
  std::string why = signal != 0 ? std::string(SignalName(signal, name)) : failure_;
  if (signal != 0 && !failure_.empty()) {
    why += " (and " + failure_ + ")";
  }
  DisarmRestore();
  std::string back = PutBack();
  if (back.empty()) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "the controller's configuration is as found (command 0x%02x, host "
                  "configuration 0x%02x)",
                  found_.command, found_.host_config);
    back = text;
    unlink(SavedConfigurationPath(paths_.state_dir, view_.smbus).c_str());
  }
  // With saved_ false, a later Close does nothing and MmioWrite refuses.
  saved_ = false;
  std::fflush(stdout);
  std::fprintf(stderr, "kbolt: %s: stopped after %u completed call%s; %s\n", why.c_str(), calls,
               calls == 1 ? "" : "s", back.c_str());
  if (signal != 0) {
    SignalHold::EndBy(signal);
  }
  SignalHold::Stop();
  // _exit does not flush stdio buffers or run destructors, so the streams are flushed by hand and
  // the restoration had to be done above.
  std::fflush(nullptr);
  _exit(1);
}

bool LinuxHardware::SpdWritesDisabled() const {
  const std::optional<uint32_t> host = config_.Read(SMB_CFG_HOST_CONFIG, 8);
  return host && (*host & kSpdWriteDisable) != 0;
}

// Keeps the first reason only, since later failures tend to follow from it. Once failure_ is
// filled it is not changed again, so the pointer passed to Refuse stays usable.
void LinuxHardware::Fail(std::string why) {
  if (failure_.empty()) {
    failure_ = std::move(why);
    Refuse(failure_.c_str(), 0);
  }
}

// The bound-driver check made where it matters: immediately before anything is written.
bool LinuxHardware::BeforeFirstWrite() {
  // The check is needed only until the first write; after that written_ skips it, as it does when
  // bound drivers are allowed.
  if (written_ || allow_bound_driver_) {
    return true;
  }
  if (const auto driver = BoundDriver(paths_.pci, view_.smbus)) {
    Fail("the kernel driver " + *driver + " was bound to the SMBus controller at " +
         view_.smbus.Name() + " while kbolt waited: nothing written (unbind it, or give -f)");
    return false;
  }
  return true;
}

UINT64 LinuxHardware::ConfigAddress(UINT16 segment, UINT32 configuration_address) {
  // Only segment 0 is routed; 0 tells the driver there is no such function.
  return segment == 0 ? PCI_EXPRESS_BASE + (configuration_address & PCI_CONFIG_ADDRESS_MASK) : 0;
}

// Sorts an address into the registers this backend answers; anything else becomes kNone, which
// reads as all ones and cannot be written. Testing the lower bound first keeps the subtraction
// from wrapping for addresses below the window.
LinuxHardware::Decoded LinuxHardware::Decode(UINTN address, UINT32 width) const {
  if (address < PCI_EXPRESS_BASE || address - PCI_EXPRESS_BASE >= hw::kEcamWindowBytes) {
    return {Target::kNone, 0};
  }
  // A configuration access is a byte, word or dword at its natural alignment; any other
  // would reach neighbouring registers of the real function.
  if ((width != 8 && width != 16 && width != 32) || address % (width / 8) != 0) {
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
  const Decoded where = Decode(address, width);
  // Stays all ones unless a case below fills it, so a refused or failed read returns that to the
  // driver.
  uint32_t value = AllOnes(width);
  switch (where.target) {
    case Target::kSmbus:
      if (!failure_.empty()) {
        Refuse(kStoppedRefused, static_cast<uint32_t>(address));
      } else if (const std::optional<uint32_t> read = config_.Read(where.offset, width)) {
        value = *read;
      } else {
        char text[96];
        std::snprintf(text, sizeof text, "the read of configuration register 0x%02x of ",
                      where.offset);
        Fail(text + view_.smbus.Name() +
             " came back short (Linux refused part of it): nothing is written from it");
      }
      break;
    case Target::kPmBase: {
      // The answer is built from the known timer port, not read from the bridge. The shift picks
      // the byte asked for: with a base of 0x0401, a byte read at the first offset gives 0x01 and
      // at the next one 0x04.
      const uint32_t base = static_cast<uint32_t>(view_.pm_timer_port - hw::lpc::kPmTmrOffset) |
                            hw::lpc::kPmBaseIoSpace;
      value = (base >> (8 * (where.offset - hw::lpc::kPmBase))) & AllOnes(width);
      break;
    }
    case Target::kPmControl:
      // Only a byte read gets the decode-enable answer, again without touching the bridge; wider
      // reads get all ones.
      value = width == 8 ? hw::lpc::kAcpiEn : AllOnes(width);
      break;
    case Target::kNone:
      Refuse(kConfigReadUnrouted, static_cast<uint32_t>(address));
      break;
  }
  TraceConfig(false, address, width, value, where);
  return value;
}

VOID LinuxHardware::MmioWrite(UINTN address, UINT32 width, UINT32 value) {
  const Decoded where = Decode(address, width);
  // The two registers the driver programs: I/O decode in the command register, host
  // enable and mode in host configuration.
  const bool owned = where.target == Target::kSmbus && width == 8 &&
                     (where.offset == SMB_CFG_COMMAND || where.offset == SMB_CFG_HOST_CONFIG);
  if (!owned) {
    Refuse(kConfigWriteRefused, static_cast<uint32_t>(address));
    return;
  }
  // Refuses after a latched failure, and also before opening or after closing, when no saved
  // configuration exists to put back.
  if (!failure_.empty() || !saved_) {
    Refuse(kStoppedRefused, static_cast<uint32_t>(address));
    return;
  }
  if (!BeforeFirstWrite()) {
    return;
  }
  TraceConfig(true, address, width, value, where);
  // Set before the write is tried, so that PutBack also checks the registers after a write that
  // failed.
  written_ = true;
  if (!config_.Write(where.offset, width, value)) {
    // errno is copied first because the calls that build the message may change it.
    const int error = errno;
    char text[96];
    std::snprintf(text, sizeof text, "the write of 0x%02x to configuration register 0x%02x of ",
                  value, where.offset);
    Fail(text + view_.smbus.Name() + " failed (" + std::strerror(error) + ")");
  }
}

// False before the ports are opened, after Close and after a failure, so this one test also stops
// port traffic in those states.
bool LinuxHardware::InWindow(uint16_t port, unsigned bytes) const {
  return ports_ != nullptr && failure_.empty() &&
         PortRange{view_.io_base, SMB_IO_WINDOW_SIZE}.Holds(port, bytes);
}

bool LinuxHardware::InTimer(uint16_t port, unsigned bytes) const {
  return ports_ != nullptr && failure_.empty() &&
         PortRange{view_.pm_timer_port, 4}.Holds(port, bytes);
}

UINT8 LinuxHardware::PortRead8(UINT16 port) {
  if (!InWindow(port, 1) && !InTimer(port, 1)) {
    Refuse(kPortRefused, port);
    return 0xFF;
  }
  const uint8_t value = ports_->In8(port);
  TracePort(false, port, 8, value);
  return value;
}

// The timer may be read but not written; the refusal text tells that case from a port outside both
// ranges.
VOID LinuxHardware::PortWrite8(UINT16 port, UINT8 value) {
  if (!InWindow(port, 1)) {
    Refuse(InTimer(port, 1) ? kTimerWriteRefused : kPortRefused, port);
    return;
  }
  TracePort(true, port, 8, value);
  ports_->Out8(port, value);
}

UINT32 LinuxHardware::PortRead32(UINT16 port) {
  // The timer is the one dword register; the controller's registers are bytes.
  if (!InTimer(port, 4)) {
    Refuse(kPortRefused, port);
    return 0xFFFFFFFF;
  }
  const uint32_t value = ports_->In32(port);
  TracePort(false, port, 32, value);
  return value;
}

UINT64 LinuxHardware::ReadTsc() {
  return __rdtsc();
}

VOID LinuxHardware::Pause() {
  _mm_pause();
}

// Time stamp for traces and complaints, from the monotonic clock: 2 s and 5 ns give
// 2,000,000,005,000 ps.
UINT64 LinuxHardware::NowPs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<UINT64>(now.tv_sec) * 1'000'000'000'000ULL +
         static_cast<UINT64>(now.tv_nsec) * 1000ULL;
}

// Measures the TSC against the raw monotonic clock over about 20 ms and keeps the result for later
// calls. A failed measurement returns 0 and is not kept, so the next call measures again.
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
  // Rejects a clock or counter that did not move forward, which also rules out a division by zero.
  if (t1 <= t0 || tsc1 <= tsc0) {
    return 0;
  }
  // The measured interval is used, not the requested sleep, so oversleeping does no harm. For
  // example, 50,000,000 ticks in 20,000,000 ns give 2,500,000,000 Hz. The 128-bit product cannot
  // overflow here.
  tsc_hz_ =
      static_cast<UINT64>(static_cast<unsigned __int128>(tsc1 - tsc0) * 1'000'000'000u / (t1 - t0));
  return tsc_hz_;
}

// Without a complaint sink the refusal goes unreported, but the caller still withholds the access.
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
    // The callers have already checked the port, so one outside the window is a timer byte here.
    // Its offset counts from the timer's place in the PM block, so the second byte shows as that
    // offset plus 1.
    trace_->OnPort(kbolt::hw::PortAccess{
        write, port, static_cast<uint16_t>(hw::lpc::kPmTmrOffset + port - view_.pm_timer_port),
        width, "PM_TMR", -1, value, NowPs()});
  }
}

void LinuxHardware::TraceConfig(bool write, UINTN address, unsigned width, uint32_t value,
                                const Decoded &where) {
  if (trace_ != nullptr) {
    kbolt::hw::ConfigAccess access{write, address, width, value, false, NowPs()};
    // The driver's address names function 4; the access reached the real function.
    if (where.target == Target::kSmbus) {
      access.shown_at = real_name_.c_str();
    }
    trace_->OnConfig(access);
  }
}

}  // namespace kbolt::linuxhw
