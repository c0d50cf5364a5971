/*
 * Models a board as lists of ECAM windows, configuration functions and SMBus instances, and routes
 * each port or memory access to whichever of them decodes it. An access first advances the clock,
 * then looks up its owner from the current register contents, so a changed BAR or decode bit
 * counts from the next access on. Instances point at functions that functions_ owns. The trace,
 * complaint and claim settings are stored as well as passed on, so that instances added later get
 * them too.
 */
#include "HostPlatform/Hardware/Machine.h"

#include <utility>

#include "HostPlatform/Hardware/SmbusRegisters.h"

namespace kbolt::hw {

namespace {

using lpc::kAcpiCntl;
using lpc::kAcpiEn;
using lpc::kPmBase;
using lpc::kPmTmrOffset;
constexpr uint16_t kDefaultPmBase = 0x0500 | lpc::kPmBaseIoSpace;
constexpr uint32_t kDefaultSmbusBar = 0x0000EFA1;
// Far above any window, with room for an aligned access at any register offset.
constexpr uint64_t kNoWindowAddress = 0xFFFFFFFFFFFFF000ULL;

std::unique_ptr<PciFunction> MakeLpc() {
  auto lpc = std::make_unique<PciFunction>(0x8086, 0x2918, 0x060100, 0x02);
  lpc->SetRaw(kPmBase, 2, kDefaultPmBase);
  lpc->SetWritable(kPmBase, 2, lpc::kPmBaseMask);
  lpc->SetRaw(kAcpiCntl, 1, kAcpiEn);
  lpc->SetWritable(kAcpiCntl, 1, lpc::kAcpiCntlWritable);
  return lpc;
}

std::unique_ptr<PciFunction> MakePm() {
  auto pm = std::make_unique<PciFunction>(0x8086, 0x2917, 0x118000, 0x02);
  // PmTimerPort decodes from this copy and not from the LPC function's register; SetPmBase is what
  // moves it.
  pm->SetRaw(kPmBase, 2, kDefaultPmBase);
  return pm;
}

std::unique_ptr<PciFunction> MakeSmbus(uint32_t bar) {
  auto smbus = std::make_unique<PciFunction>(0x8086, 0x2930, 0x0C0500, 0x02);
  smbus->SetWritable(smbus::kCfgCommand, 2, 0x0503);
  smbus->SetRaw(smbus::kCfgIoBar, 4, bar);
  smbus->SetWritable(smbus::kCfgIoBar, 4, smbus::kIoBarMask);
  smbus->SetRaw(0x3D, 1, 0x03);  // interrupt pin
  smbus->SetWritable(smbus::kCfgHostConfig, 1, 0x1F);
  return smbus;
}

}  // namespace

Machine::Machine() {
  windows_.push_back(Window{0, kDefaultEcamBase});
  lpc_ = &AddFunction(0, 0, kChipsetDevice, kLpcFunction, MakeLpc());
  pm_ = &AddFunction(0, 0, kChipsetDevice, kPmFunction, MakePm());
  (void)AddSmbusInstance(0, 0);
}

Machine::~Machine() = default;

PciFunction &Machine::AddFunction(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function,
                                  std::unique_ptr<PciFunction> config) {
  // The reference returned is to the heap object and not to the slot, so it stays valid when
  // functions_ grows. lpc_, pm_ and each instance's function pointer depend on that.
  functions_.push_back(FunctionSlot{segment, bus, device, function, std::move(config)});
  return *functions_.back().config;
}

PciFunction *Machine::function(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function) {
  for (const FunctionSlot &slot : functions_) {
    if (slot.segment == segment && slot.bus == bus && slot.device == device &&
        slot.function == function) {
      return slot.config.get();
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Configuration space.

const Machine::Window *Machine::FindWindow(uint16_t segment) const {
  // The result points into windows_, so it must not be kept across a SetEcamBase call that adds a
  // window.
  for (const Window &window : windows_) {
    if (window.segment == segment) {
      return &window;
    }
  }
  return nullptr;
}

bool Machine::SetEcamBase(uint16_t segment, uint64_t base) {
  // Keeps base + size from wrapping: 0xFFFFFFFFF0000000 plus 256 MiB would give 0 and defeat the
  // overlap test below.
  if (base > UINT64_MAX - kEcamWindowSize) {
    return false;
  }
  for (const Window &window : windows_) {
    // Both ranges exclude their end, so windows at 0x80000000 and 0x90000000 may touch. The
    // segment's own window is left out of the test, which lets it move by less than its size. All
    // checks come before the first change, so a refusal leaves every window where it was.
    const bool overlaps =
        base < window.base + kEcamWindowSize && window.base < base + kEcamWindowSize;
    if (window.segment != segment && overlaps) {
      return false;
    }
  }
  for (Window &window : windows_) {
    if (window.segment == segment) {
      window.base = base;
      return true;
    }
  }
  windows_.push_back(Window{segment, base});
  return true;
}

bool Machine::EnsureWindow(uint16_t segment) {
  // By default segment 1 gets 0x90000000 and segment 8 gets 0x100000000. This fails when a window
  // placed earlier with SetEcamBase covers that range, and AddSmbusInstance then adds nothing.
  return FindWindow(segment) != nullptr ||
         SetEcamBase(segment, kDefaultEcamBase + uint64_t{segment} * kEcamWindowSize);
}

uint64_t Machine::EcamAddress(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function,
                              uint16_t reg) const {
  const uint64_t offset = EcamOffset(bus, device, function, reg);
  const Window *window = FindWindow(segment);
  // Only the register offset is kept without a window, so the address has the same alignment as a
  // real one: register 0x40 gives 0xFFFFFFFFFFFFF040.
  return window != nullptr ? window->base + offset : kNoWindowAddress + (reg & 0xFFFU);
}

Machine::Decoded Machine::Decode(uint64_t address) const {
  Decoded decoded;
  for (const Window &window : windows_) {
    // The lower bound is tested first, so the subtraction cannot wrap.
    if (address >= window.base && address - window.base < kEcamWindowSize) {
      const uint64_t offset = address - window.base;
      // Set before the search for a function: mapped with a null function means an absent device,
      // not mapped means outside every window. Both read all ones, but the trace tells them apart.
      decoded.mapped = true;
      const EcamLocation where = EcamDecode(offset);
      decoded.reg = where.reg;
      for (const FunctionSlot &slot : functions_) {
        if (slot.segment == window.segment && slot.bus == where.bus &&
            slot.device == where.device && slot.function == where.function) {
          decoded.function = slot.config.get();
          break;
        }
      }
      return decoded;
    }
  }
  return decoded;
}

uint64_t Machine::MmioRead(uint64_t address, unsigned width_bits) {
  clock_.Advance(clock_.costs().config_ps);
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. A width of 8 gives 0x100
  // - 1 = 0xFF.
  const uint64_t all_ones = width_bits >= 64 ? UINT64_MAX : (uint64_t{1} << width_bits) - 1;
  const Decoded decoded = Decode(address);
  uint64_t value = all_ones;
  const unsigned bytes = width_bits / 8;
  const bool width_ok = width_bits == 8 || width_bits == 16 || width_bits == 32 || width_bits == 64;
  // The width is judged first, so a width below 8, which makes bytes 0, never reaches the modulo.
  if (!width_ok || address % bytes != 0) {
    GuestError("configuration read of bad width or alignment", address);
  } else if (decoded.function != nullptr) {
    // A master abort (absent function) reads all ones like an unmapped address.
    if (bytes == 8) {
      value = decoded.function->Read32(decoded.reg) |
              uint64_t{decoded.function->Read32(static_cast<uint16_t>(decoded.reg + 4))} << 32;
    } else {
      value = decoded.function->Read(decoded.reg, bytes);
    }
  }
  TraceConfig(false, address, width_bits, value, decoded.mapped);
  return value;
}

void Machine::MmioWrite(uint64_t address, unsigned width_bits, uint64_t value) {
  clock_.Advance(clock_.costs().config_ps);
  const Decoded decoded = Decode(address);
  const unsigned bytes = width_bits / 8;
  const bool width_ok = width_bits == 8 || width_bits == 16 || width_bits == 32;
  if (!width_ok || address % bytes != 0) {
    GuestError("configuration write of bad width or alignment", address);
  } else if (decoded.function != nullptr) {
    decoded.function->Write(decoded.reg, bytes, static_cast<uint32_t>(value));
  }
  // Dropped writes are traced too, with the value as the caller gave it.
  TraceConfig(true, address, width_bits, value, decoded.mapped);
}

// ---------------------------------------------------------------------------------------
// Port I/O.

Machine::Claim Machine::ClaimingSmbus(uint16_t port) {
  // The command register and BAR are read afresh for every access; caching them would miss
  // software that moves the window or turns decoding off.
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    const PciFunction &config = *instances_[i].function;
    if ((config.Read8(smbus::kCfgCommand) & smbus::kCfgCommandIoEnable) == 0) {
      continue;
    }
    const auto base = static_cast<uint16_t>(config.Read32(smbus::kCfgIoBar) & smbus::kIoBarMask);
    // The 16-bit wrap lets one comparison check both ends. With base 0xEFA0, port 0xEFA5 gives 5
    // and is inside, while port 0xEF9F gives 0xFFFF and is outside.
    const auto delta = static_cast<uint16_t>(port - base);
    if (base == 0) {
      // An unprogrammed BAR: a real chipset would route these ports to the 8237 DMA
      // controller (0x00-0x0F), whose writes have side effects; nothing here answers them.
      if (delta < smbus::kWindowSize) {
        GuestError("SMBus I/O window at port 0 overlaps the legacy DMA controller: not decoded",
                   port);
      }
      continue;
    }
    if (delta < smbus::kWindowSize) {
      return Claim{instances_[i].controller.get(), static_cast<int>(i),
                   static_cast<uint8_t>(delta)};
    }
  }
  return Claim{};
}

// Two functions decide this: the LPC function's ACPI_CNTL enables the decode and the PM function's
// copy supplies the base. With the defaults, 0x0501 & 0xFFFC is 0x0500, plus 8 is port 0x508.
// Callers get nothing while decoding is off.
std::optional<uint16_t> Machine::PmTimerPort() const {
  if ((lpc_->Read8(kAcpiCntl) & kAcpiEn) == 0) {
    return std::nullopt;
  }
  return static_cast<uint16_t>((pm_->Read16(kPmBase) & lpc::kPmCopyMask) + kPmTmrOffset);
}

uint8_t Machine::IoRead8(uint16_t port) {
  clock_.Advance(clock_.costs().port_ps);
  if (const Claim claim = ClaimingSmbus(port); claim.controller != nullptr) {
    // Read exactly once and reuse the value for the trace, because a register read can change
    // state: a status read that finds IN_USE clear takes the semaphore.
    const uint8_t value = claim.controller->Read(claim.offset);
    TracePort(false, port, claim.offset, 8, smbus::RegisterName(claim.offset), claim.instance,
              value);
    return value;
  }
  if (const auto timer = PmTimerPort(); timer && static_cast<uint16_t>(port - *timer) < 4) {
    // Port 0x50A is lane 2 and returns bits 23:16 of the count. Each byte read advances the clock
    // first, so four of them need not belong to one count; IoRead32 takes all four from a single
    // sample.
    const unsigned lane = static_cast<uint16_t>(port - *timer);
    const auto value = static_cast<uint8_t>(clock_.PmTimerNow() >> (8 * lane));
    TracePort(false, port, static_cast<uint16_t>(kPmTmrOffset + lane), 8, "PM_TMR", -1, value);
    return value;
  }
  TracePort(false, port, 0, 8, "unclaimed", -1, 0xFF);
  return 0xFF;
}

void Machine::IoWrite8(uint16_t port, uint8_t value) {
  clock_.Advance(clock_.costs().port_ps);
  if (const Claim claim = ClaimingSmbus(port); claim.controller != nullptr) {
    // Traced before the controller acts, so whatever it reports in response comes after its cause.
    TracePort(true, port, claim.offset, 8, smbus::RegisterName(claim.offset), claim.instance,
              value);
    claim.controller->Write(claim.offset, value);
    return;
  }
  if (const auto timer = PmTimerPort(); timer && static_cast<uint16_t>(port - *timer) < 4) {
    GuestError("write to the read-only PM timer", port);
    TracePort(true, port, kPmTmrOffset, 8, "PM_TMR", -1, value);
    return;
  }
  TracePort(true, port, 0, 8, "unclaimed", -1, value);
}

uint32_t Machine::IoRead32(uint16_t port) {
  clock_.Advance(clock_.costs().port_ps);
  // Only the exact port counts as a dword read of the timer. A read at 0x509 falls through and,
  // with no SMBus window there, gets all ones.
  if (const auto timer = PmTimerPort(); timer && port == *timer) {
    const uint32_t value = clock_.PmTimerNow();
    TracePort(false, port, kPmTmrOffset, 32, "PM_TMR", -1, value);
    return value;
  }
  if (const Claim claim = ClaimingSmbus(port); claim.controller != nullptr) {
    // The controller's registers are bytes; a dword access reads four of them in turn.
    GuestError("dword access to the byte-wide SMBus registers", port);
    uint32_t value = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      // Offset 0x1E reads 0x1E, 0x1F, 0x00 and 0x01. Each is a full register read with its side
      // effects.
      const auto lane_offset = static_cast<uint8_t>((claim.offset + lane) % smbus::kWindowSize);
      value |= uint32_t{claim.controller->Read(lane_offset)} << (8 * lane);
    }
    TracePort(false, port, claim.offset, 32, smbus::RegisterName(claim.offset), claim.instance,
              value);
    return value;
  }
  TracePort(false, port, 0, 32, "unclaimed", -1, 0xFFFFFFFF);
  return 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------------------
// Instances, straps, trace.

std::optional<std::size_t> Machine::AddSmbusInstance(uint16_t segment, uint8_t bus) {
  // EnsureWindow stands last because it may add a window; a refusal for a full board or an
  // existing function must not leave one behind.
  if (instances_.size() >= kMaxSmbusInstances ||
      function(segment, bus, kChipsetDevice, kSmbusFunction) != nullptr || !EnsureWindow(segment)) {
    return std::nullopt;
  }
  const std::size_t index = instances_.size();
  // Index 1 gets 0xEF81 and index 7 gets 0xEEC1. The step equals the 32-byte window, so the
  // default windows lie side by side without overlapping.
  const auto bar = static_cast<uint32_t>(kDefaultSmbusBar - 0x20 * index);
  PciFunction &config = AddFunction(segment, bus, kChipsetDevice, kSmbusFunction, MakeSmbus(bar));
  // The controller is built from references to the function, the bus and the clock, so the bus has
  // to exist first. Being on the heap, it keeps its address when the instance moves into the
  // vector. Members are destroyed in reverse order, so the controller goes before its bus.
  Instance instance{&config, std::make_unique<I2cBus>(), nullptr};
  instance.controller =
      std::make_unique<SmbusController>(static_cast<int>(index), config, *instance.bus, clock_);
  // Brings the newcomer up to the settings already made on the machine; the setters below reach
  // only the instances that exist when they are called.
  instance.controller->set_trace(trace_);
  instance.controller->set_complaints(complaints_);
  instance.controller->set_claim_required(claim_required_);
  instances_.push_back(std::move(instance));
  return index;
}

void Machine::BeginCall() {
  for (Instance &instance : instances_) {
    instance.controller->BeginCall();
  }
}

void Machine::SetTraceSink(TraceSink *sink) {
  trace_ = sink;
  for (Instance &instance : instances_) {
    instance.controller->set_trace(sink);
  }
}

void Machine::RequireClaim(bool required) {
  claim_required_ = required;
  for (Instance &instance : instances_) {
    instance.controller->set_claim_required(required);
  }
}

void Machine::SetComplaintSink(ComplaintSink *sink) {
  complaints_ = sink;
  for (Instance &instance : instances_) {
    instance.controller->set_complaints(sink);
  }
}

void Machine::SetSmbusIoBase(std::size_t index, uint32_t raw_value) {
  // A raw value of 0 puts the window at port 0, which ClaimingSmbus refuses to decode. An index
  // past the last instance throws std::out_of_range.
  smbus_function(index).SetRaw(smbus::kCfgIoBar, 4, raw_value);
}

void Machine::SetPmDecodeEnabled(bool enabled) {
  const uint8_t control = lpc_->Read8(kAcpiCntl);
  // Changes the decode bit alone and keeps the rest of ACPI_CNTL.
  lpc_->SetRaw(kAcpiCntl, 1, enabled ? (control | kAcpiEn) : (control & ~kAcpiEn));
}

void Machine::SetPmBase(uint16_t raw_value) {
  pm_->SetRaw(kPmBase, 2, raw_value);
}

void Machine::TracePort(bool write, uint16_t port, uint16_t offset, unsigned width, const char *reg,
                        int instance, uint32_t value) {
  if (trace_ != nullptr) {
    // Stamped after the access has been charged its port time, so the time is that of its
    // completion. An instance of -1 marks an access that no SMBus controller owns.
    trace_->OnPort(PortAccess{write, port, offset, width, reg, instance, value, clock_.now_ps()});
  }
}

void Machine::TraceConfig(bool write, uint64_t address, unsigned width, uint64_t value,
                          bool mapped) {
  if (trace_ != nullptr) {
    // The record stores the opposite sense, hence the negation.
    trace_->OnConfig(ConfigAccess{write, address, width, value, !mapped, clock_.now_ps()});
  }
}

void Machine::GuestError(const char *what, uint64_t value) {
  if (complaints_ != nullptr) {
    // The value is cut to 32 bits, so an address above 4 GiB shows only its low half: 0x100000040
    // is reported as 0x40.
    complaints_->OnComplaint(ModelComplaint{ComplaintKind::kGuestError, -1, what,
                                            static_cast<uint32_t>(value), clock_.now_ps()});
  }
}

}  // namespace kbolt::hw
