/*
 * Guards the way to a real SMBus controller: it judges from the arguments whether a run could harm
 * memory modules, then finds, asks about and opens the controller. PrepareRealHardware ties the
 * steps together and stops at the first refusal, which goes to the error stream. Find fills view_
 * and creates hardware_, so it must succeed before Confirm, Open or the hardware() accessor is
 * used. The two SpdWriteRefusal overloads only build a message; the -f flag is weighed by their
 * user.
 */
#include "tools/kbolt/RealHardware.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "Protocol/SmbusHc.h"
#include "tools/kbolt/MessageText.h"

namespace kbolt::cli {
namespace {

// The digits count leaves out the 0x prefix and pads with zeros: 5 with two digits gives 0x05. A
// larger value is not cut, it just takes more digits.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

const char *SourceName(linuxhw::PmTimerSource source) {
  return source == linuxhw::PmTimerSource::kFadt ? "from the ACPI FADT"
                                                 : "from the chipset's PM base register";
}

constexpr const char *kSpdAdvice =
    "0x50-0x57 are the SPD EEPROMs of memory modules, and a write there can leave a machine "
    "unbootable: give -f if this device is not one";

constexpr const char *kWriteProtectAdvice =
    "0x30-0x35 are the EE1004 write-protection commands of DDR4 memory modules' SPD, which "
    "set or clear a block's write protection (for good on some parts) whatever the transfer "
    "carries: give -f if these devices are not such";

}  // namespace

// An operation not listed here counts as carrying no data. Quick write and send byte are therefore
// not data writes, and SpdWriteRefusal needs its separate rule for 0x30-0x35, where the address
// alone is enough to do harm.
bool WritesData(uint32_t operation) {
  switch (operation) {
    case EfiSmbusWriteByte:
    case EfiSmbusWriteWord:
    case EfiSmbusWriteBlock:
    case EfiSmbusProcessCall:
    case EfiSmbusBWBRProcessCall:
      return true;
    default:
      return false;
  }
}

bool IsSpdAddress(uint64_t address) {
  // The 7-bit device address is the low bits of the EFI_SMBUS_DEVICE_ADDRESS word.
  const uint64_t device = address & 0x7F;
  // Masking first means higher bits of the word do not hide an SPD: 0xD0 & 0x7F is 0x50, so it
  // counts as one.
  return device >= 0x50 && device <= 0x57;
}

bool IsWriteProtectAddress(uint64_t address) {
  const uint64_t device = address & 0x7F;
  return device >= 0x30 && device <= 0x35;
}

// Stops at the first offending action, so the message names that device even if later ones offend
// too. Boot, fault and other actions that are not Execute calls carry no address and are skipped.
std::optional<std::string> SpdWriteRefusal(const std::vector<Action> &actions) {
  for (const Action &action : actions) {
    const auto *call = std::get_if<ExecuteAction>(&action);
    if (call == nullptr) {
      continue;
    }
    const auto device = static_cast<unsigned>(call->address & 0x7F);
    // The two address ranges do not overlap, so a call can meet at most one of the two refusals.
    // At 0x50-0x57 reads pass, while at 0x30-0x35 even a byte read is refused, because it sends
    // the address for writing to pass its command.
    if (WritesData(call->operation) && IsSpdAddress(call->address)) {
      return "kbolt: the scenario writes data to " + Hex(device, 2) + ": " + kSpdAdvice;
    }
    // Only the two that send the address for reading leave an EE1004 as it is.
    if (IsWriteProtectAddress(call->address) && call->operation != EfiSmbusQuickRead &&
        call->operation != EfiSmbusReceiveByte) {
      return "kbolt: the scenario addresses " + Hex(device, 2) +
             " for writing: " + kWriteProtectAdvice;
    }
  }
  return std::nullopt;
}

std::optional<std::string> SpdWriteRefusal(const ToolCommand &command) {
  // detect reads 0x30-0x37 with receive byte unless -q forces quick writes; get without a
  // command register is a receive byte. Everything else sends the address for writing.
  const bool reads_only = command.tool == Tool::kDetect
                              ? command.probe != ProbeMethod::kQuickWrite
                              : command.tool == Tool::kGet && command.mode.kind == 'r';
  // Detect covers a range, so this tests for overlap: 0x08-0x77 overlaps 0x30-0x35 and counts,
  // 0x36-0x40 does not. The other tools have a single address.
  const bool covers = command.tool == Tool::kDetect ? command.first <= 0x35 && command.last >= 0x30
                                                    : IsWriteProtectAddress(command.address);
  if (covers && !reads_only) {
    return "kbolt: refusing to address " +
           (command.tool == Tool::kDetect ? std::string("0x30-0x35") : Hex(command.address, 2)) +
           " for writing: " + kWriteProtectAdvice;
  }
  if (SpdDataWrite(command)) {
    return "kbolt: refusing to write to " + Hex(command.address, 2) + ": " + kSpdAdvice;
  }
  return std::nullopt;
}

bool SpdDataWrite(const ToolCommand &command) {
  // A set without values carries no data and passes here, even at 0x50. At 0x30-0x35 it is still
  // refused, by the reads_only test in SpdWriteRefusal.
  const bool writes =
      (command.tool == Tool::kSet && !command.values.empty()) || command.tool == Tool::kCall;
  return writes && IsSpdAddress(command.address);
}

// The text continues the sentence "kbolt is about to ..." in Confirm, so each phrase starts with a
// bare verb and has no full stop.
std::string ToolIntent(const ToolCommand &command) {
  switch (command.tool) {
    case Tool::kDetect:
      return "probe every address from " + Hex(command.first, 2) + " to " + Hex(command.last, 2);
    case Tool::kDump:
      return "read every register of the device at " + Hex(command.address, 2) +
             (command.page ? " after selecting SPD page " + std::to_string(*command.page) : "");
    case Tool::kGet:
      return "read from the device at " + Hex(command.address, 2);
    case Tool::kSet:
      return "write to the device at " + Hex(command.address, 2);
    case Tool::kCall:
      return "run a process call (a write, then a read) on the device at " +
             Hex(command.address, 2);
  }
  return "";
}

namespace {

void RefuseBoundDriver(const std::string &driver, const std::string &name, std::ostream &err) {
  err << "kbolt: the kernel driver " << driver << " is bound to the SMBus controller "
      << "at " << name << ", and both would drive it at once: unbind it (echo " << name
      << " > /sys/bus/pci/drivers/" << driver << "/unbind) or give -f\n";
}

}  // namespace

// Creates hardware_ only on success. After a false return hardware() has nothing to point to and
// must not be called.
bool RealHardware::Find(const HardwareFlags &flags, std::ostream &err) {
  if (const std::string problem = linuxhw::FindSystem(paths_, view_, flags.controller);
      !problem.empty()) {
    err << "kbolt: " << problem << "\n";
    return false;
  }
  if (view_.driver) {
    const std::string name = view_.smbus.Name();
    // The driver seen here is a snapshot taken by FindSystem. Open looks it up afresh, so passing
    // this test does not settle the matter.
    if (!flags.force) {
      RefuseBoundDriver(*view_.driver, name, err);
      return false;
    }
    err << "kbolt: warning: the kernel driver " << *view_.driver << " is bound to " << name
        << "; going ahead because of -f (a transfer of its own may collide with kbolt's)\n";
  }
  hardware_ = std::make_unique<linuxhw::LinuxHardware>(view_);
  return true;
}

bool RealHardware::Confirm(const std::string &what, std::istream &in, std::ostream &err) {
  // Without a terminal the question could be answered by piped data that was meant for something
  // else, so it is refused instead of read.
  if (isatty(STDIN_FILENO) == 0) {
    err << "kbolt: standard input is not a terminal, so kbolt cannot ask before it uses the "
           "real controller: give -y to go ahead without asking\n";
    return false;
  }
  err << "kbolt is about to " << what << " on the SMBus controller at " << view_.smbus.Name()
      << " (I/O ports " << Hex(view_.io_base, 4) << "-" << Hex(view_.io_base + 31u, 4)
      << ", PM timer port " << Hex(view_.pm_timer_port, 4) << " "
      << SourceName(view_.pm_timer_source) << "), through the real driver code.\n"
      << "This can confuse devices on the bus. Continue? [y/N] " << std::flush;
  std::string answer;
  // At end of input or on a failed read the answer stays empty, which counts as no. The match is
  // exact, so "Yes" or "y " is a no as well.
  std::getline(in, answer);
  if (answer != "y" && answer != "Y" && answer != "yes") {
    err << "kbolt: nothing done\n";
    return false;
  }
  return true;
}

bool RealHardware::Open(const HardwareFlags &flags, std::ostream &err) {
  if (!flags.force) {
    // Asks the system again instead of using view_.driver, which may be out of date by now.
    if (const auto driver = linuxhw::BoundDriver(paths_.pci, view_.smbus)) {
      RefuseBoundDriver(*driver, view_.smbus.Name(), err);
      return false;
    }
  }
  // And once more immediately before the first write, which the board makes.
  hardware_->AllowBoundDriver(flags.force);
  if (const std::string problem = hardware_->Open(paths_); !problem.empty()) {
    err << "kbolt: " << problem << "\n";
    return false;
  }
  // A notice does not fail the call: it is passed on to the user and the controller counts as
  // open.
  if (!hardware_->notice().empty()) {
    err << "kbolt: " << hardware_->notice() << "\n";
  }
  return true;
}

// The checks of --hardware linux that come before anything is touched, for what is about
// to run; false with the refusal on `err`. On success `real` is open and its ports granted.
bool PrepareRealHardware(const HardwareFlags &flags, const std::optional<std::string> &vcd,
                         const std::optional<std::string> &spd_write,
                         const std::optional<std::string> &intent, RealHardware &real,
                         std::ostream &err) {
  // The order goes from cheap to costly: what the arguments alone can refuse comes first, then the
  // search, the question and last the opening. -f lifts the SPD refusal but not the --vcd one.
  if (vcd) {
    err << "kbolt: " << kNoWaveformOnRealHardware << "\n";
    return false;
  }
  if (spd_write && !flags.force) {
    err << *spd_write << "\n";
    return false;
  }
  if (!real.Find(flags, err)) {
    return false;
  }
  // No intent means no question, as does -y. The question comes after Find because its text shows
  // the name and ports that Find filled in.
  if (intent && !flags.yes && !real.Confirm(*intent, std::cin, err)) {
    return false;
  }
  return real.Open(flags, err);
}

}  // namespace kbolt::cli
