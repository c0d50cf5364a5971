#include "tools/kbolt/Runner.h"

#include <cstring>

#include "Guid/ChipsetTopology.h"
#include "Guid/DebugMessageConfig.h"
#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Hardware/BlockDevice.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/Machine.h"
#include "HostPlatform/Hardware/SensorDevice.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Platform/Host/HostHardware.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Smm/SmbusServiceRecord.h"
#include "tools/kbolt/Names.h"

namespace kbolt::cli {
namespace {

// Room behind the caller's buffer that shows writes past its end instead of letting them
// land in other memory. The driver never writes more than 256 bytes.
constexpr size_t kGuardBytes = 1024;
constexpr uint8_t kGuardFill = 0xA5;

std::unique_ptr<hw::I2cTarget> MakeDevice(const DeviceLine &line) {
  switch (line.kind) {
    case DeviceKind::kEeprom:
      return std::make_unique<hw::EepromDevice>(line.size, line.bytes);
    case DeviceKind::kSensor: {
      auto sensor = std::make_unique<hw::SensorDevice>(line.pec, line.words);
      for (const uint8_t reg : line.byte_wide) {
        sensor->SetByteWide(reg, true);
      }
      return sensor;
    }
    case DeviceKind::kBlock: {
      auto block = std::make_unique<hw::BlockDevice>(line.pec);
      for (const BlockEntry &entry : line.entries) {
        block->SetEntry(entry.command, entry.bytes);
      }
      return block;
    }
  }
  return nullptr;
}

}  // namespace

// The board hardware the driver sees: the machine, with the run's observers in between.
// Busy-wait delays are recognised here, as a TSC reading followed by pauses and further
// readings with no other access in between.
struct Runner::Impl final : hw::TraceSink, fw::BoardHardware {
  Impl(EventSink &event_sink, RunOptions run_options)
      : sink(event_sink), options(run_options), inner(machine), firmware({}, this) {}
  ~Impl() {
    if (HostAttachedHardware() == this) {
      HostAttachHardware(nullptr);
    }
  }

  // Reports of the status-code listeners not yet passed on, in the order delivered.
  void Drain() {
    const auto &events = firmware.listener().events();
    for (; delivered < events.size(); ++delivered) {
      const fw::StatusCodeEvent &e = events[delivered];
      if (e.kind == fw::StatusCodeKind::kAssert) {
        sink.Emit(AssertEvent{e.file, e.line, e.expression});
      } else if (e.kind == fw::StatusCodeKind::kDebug) {
        sink.Emit(DebugEvent{e.level, e.message});
      }
    }
    const auto &callouts = firmware.recorder().callouts();
    for (; callouts_delivered < callouts.size(); ++callouts_delivered) {
      sink.Emit(
          CalloutEvent{callouts[callouts_delivered].name, callouts[callouts_delivered].detail});
    }
  }

  void EndDelay() {
    if (delay_open && delay_pauses > 0 && tracing) {
      sink.Emit(DelayEvent{(machine.clock().now_ps() - delay_start_ps) / hw::kPicosPerMicro});
    }
    delay_open = false;
    delay_pauses = 0;
  }

  // Before any access other than the TSC and pause: what happened until now goes first.
  void Settle() {
    EndDelay();
    Drain();
  }

  void SetTracing(bool on) {
    tracing = on;
    machine.SetTraceSink(on ? this : nullptr);
  }

  // BoardHardware.
  UINT8 PortRead8(UINT16 port) override {
    Settle();
    return inner.PortRead8(port);
  }
  VOID PortWrite8(UINT16 port, UINT8 value) override {
    Settle();
    inner.PortWrite8(port, value);
  }
  UINT32 PortRead32(UINT16 port) override {
    Settle();
    return inner.PortRead32(port);
  }
  UINT32 MmioRead(UINTN address, UINT32 width) override {
    Settle();
    return inner.MmioRead(address, width);
  }
  VOID MmioWrite(UINTN address, UINT32 width, UINT32 value) override {
    Settle();
    inner.MmioWrite(address, width, value);
  }
  UINT64 ReadTsc() override {
    if (!delay_open) {
      Drain();
      delay_open = true;
      delay_pauses = 0;
      delay_start_ps = machine.clock().now_ps();
    }
    return inner.ReadTsc();
  }
  VOID Pause() override {
    if (delay_open) {
      ++delay_pauses;
    }
    inner.Pause();
  }
  UINT64 ConfigAddress(UINT16 segment, UINT32 configuration_address) override {
    return inner.ConfigAddress(segment, configuration_address);
  }

  // TraceSink.
  void OnPort(const hw::PortAccess &a) override {
    sink.Emit(IoEvent{a.write, a.port, a.offset, a.value, static_cast<uint8_t>(a.width_bits),
                      a.instance >= 0, a.reg});
  }
  void OnConfig(const hw::ConfigAccess &a) override {
    sink.Emit(CfgEvent{a.write, static_cast<uint8_t>(a.width_bits), a.address, a.value});
  }
  void OnBus(const hw::BusEvent &e) override { sink.Emit(e); }

  EventSink &sink;
  RunOptions options;
  hw::Machine machine;
  fw::MachineHardware inner;
  fw::Firmware firmware;
  bool tracing = false;
  size_t delivered = 0;
  size_t callouts_delivered = 0;
  bool delay_open = false;
  uint64_t delay_pauses = 0;
  uint64_t delay_start_ps = 0;
  bool booted = false;
  EFI_SMBUS_HC_PROTOCOL *protocol = nullptr;
  EFI_STATUS locate_status = EFI_NOT_READY;
  // "this=other": a second instance with the same members.
  EFI_SMBUS_HC_PROTOCOL other{};
};

Runner::Runner(const BoardSetup &board, EventSink &sink, RunOptions options)
    : impl_(std::make_unique<Impl>(sink, options)) {
  Impl &run = *impl_;
  HostResetModuleState();
  hw::Machine &machine = run.machine;
  if (board.tsc_hz) {
    machine.clock().SetTscHz(*board.tsc_hz);
  }
  if (board.io_base) {
    machine.SetSmbusIoBase(0, *board.io_base);
  }
  for (const DeviceLine &device : board.devices) {
    machine.bus(0).Attach(device.address, MakeDevice(device));
  }

  fw::Firmware &firmware = run.firmware;
  if (board.alloc_fail) {
    firmware.options().smm_alloc_fail_at = *board.alloc_fail;
  }
  for (const Service service : board.absent) {
    firmware.SetAbsent(ServiceName(service));
  }
  for (const VariableLine &variable : board.variables) {
    if (variable.name == "DebugMessageConfig") {
      firmware.variables().Set(u"DebugMessageConfig", gDebugMessageConfigGuid, variable.bytes);
    } else {
      firmware.variables().Set(u"EFIDebug", gEfiDebugVariableGuid, variable.bytes);
    }
  }
  if (board.topology) {
    const TopologyLine &t = *board.topology;
    std::vector<uint8_t> data(t.size, 0);
    auto put = [&](size_t offset, uint8_t value) {
      if (offset < data.size()) {
        data[offset] = value;
      }
    };
    put(0, t.revision);
    for (size_t i = 0; i < 4; ++i) {
      put(1 + i, t.present[i]);
      put(9 + i, t.segment[i]);
      put(13 + i, t.bus[i]);
    }
    firmware.hobs().AddGuidHob(gChipsetTopologyHobGuid, data);
  }
  if (board.debug_hob) {
    // size= is the HOB's HobLength: a whole HOB of data when it can be, else only declared.
    const uint32_t length = board.debug_hob->size;
    const uint32_t level = board.debug_hob->level;
    std::vector<uint8_t> data(length >= 28 ? length - 24 : 4, 0);
    std::memcpy(data.data(), &level, sizeof level);
    std::optional<uint16_t> declared;
    if (length < 28 || length % 8 != 0) {
      declared = static_cast<uint16_t>(length);
    }
    firmware.hobs().AddGuidHob(gDebugMessageConfigGuid, data, declared);
  }
  if (board.tsc_table_hz) {
    firmware.PublishTscFrequency(*board.tsc_table_hz);
  }
  run.SetTracing(options.trace);
}

Runner::~Runner() = default;

void Runner::SetTrace(bool trace) {
  impl_->SetTracing(trace);
}

uint64_t Runner::Boot() {
  Impl &run = *impl_;
  run.sink.Emit(BootBegin{});
  const EFI_STATUS status = run.firmware.Boot();
  run.Settle();
  // The image entry has returned: this is where a platform locks SMM, and from here on a
  // call out of SMRAM into boot or runtime services is a callout.
  run.firmware.recorder().LockSmm();
  run.booted = true;
  run.sink.Emit(BootEvent{status});

  void *interface = nullptr;
  run.locate_status =
      run.firmware.smst()->SmmLocateProtocol(&gEfiSmmSmbusProtocolGuid, nullptr, &interface);
  if (run.locate_status == EFI_SUCCESS && interface == nullptr) {
    run.locate_status = EFI_NOT_FOUND;
  }
  if (run.locate_status == EFI_SUCCESS) {
    run.protocol = static_cast<EFI_SMBUS_HC_PROTOCOL *>(interface);
    run.other = *run.protocol;
  } else {
    run.sink.Emit(LocateEvent{run.locate_status});
  }
  return status;
}

ExecuteEvent Runner::Execute(const ExecuteAction &action) {
  Impl &run = *impl_;
  run.sink.Emit(ExecuteBegin{&action});
  run.machine.BeginCall();

  std::vector<uint8_t> backing(action.size + kGuardBytes, kGuardFill);
  std::fill(backing.begin(), backing.begin() + action.size, 0);
  std::copy(action.data.begin(), action.data.end(), backing.begin());
  UINTN length = action.length.value_or(0);
  EFI_SMBUS_DEVICE_ADDRESS address;
  static_assert(sizeof address == sizeof action.address);
  std::memcpy(&address, &action.address, sizeof address);
  const EFI_SMBUS_HC_PROTOCOL *self = action.self == ThisPointer::kProtocol ? run.protocol
                                      : action.self == ThisPointer::kNull   ? nullptr
                                                                            : &run.other;

  const uint64_t start_ps = run.machine.clock().now_ps();
  EFI_STATUS status = run.locate_status;
  if (run.protocol != nullptr) {
    status = run.protocol->Execute(
        self, address, action.command, static_cast<EFI_SMBUS_OPERATION>(action.operation),
        action.pec, action.length ? &length : nullptr, action.buffer ? backing.data() : nullptr);
  }
  run.Settle();

  ExecuteEvent event;
  event.op = action.operation;
  event.address = action.address;
  event.command = action.command;
  event.pec = action.pec;
  event.status = status;
  if (action.length) {
    event.length = length;
  }
  if (action.buffer) {
    event.buffer.emplace(backing.begin(), backing.begin() + action.size);
    for (size_t i = backing.size(); i > action.size; --i) {
      if (backing[i - 1] != kGuardFill) {
        event.overrun = static_cast<uint32_t>(i - action.size);
        break;
      }
    }
  }
  event.elapsed_ps = run.machine.clock().now_ps() - start_ps;
  run.sink.Emit(event);
  return event;
}

UnsupportedEvent Runner::CallUnsupported(const UnsupportedAction &action) {
  Impl &run = *impl_;
  const EFI_SMBUS_HC_PROTOCOL *self = action.self == ThisPointer::kProtocol ? run.protocol
                                      : action.self == ThisPointer::kNull   ? nullptr
                                                                            : &run.other;
  EFI_STATUS status = run.locate_status;
  if (run.protocol != nullptr) {
    EFI_SMBUS_DEVICE_ADDRESS address{};
    EFI_SMBUS_UDID udid{};
    UINTN length = 0;
    EFI_SMBUS_DEVICE_MAP *map = nullptr;
    switch (action.member) {
      case Member::kArpDevice:
        status = run.protocol->ArpDevice(self, FALSE, &udid, &address);
        break;
      case Member::kGetArpMap:
        status = run.protocol->GetArpMap(self, &length, &map);
        break;
      case Member::kNotify:
        status = run.protocol->Notify(self, address, 0, nullptr);
        break;
    }
  }
  run.Settle();
  UnsupportedEvent event{action.member, status};
  run.sink.Emit(event);
  return event;
}

void Runner::Arm(const FaultAction &fault) {
  impl_->machine.controller(0).Arm(fault.kind, fault.count, fault.value);
}

StateEvent Runner::State() {
  Impl &run = *impl_;
  StateEvent state;
  state.tsc_frequency = mTscFrequency;
  state.debug_level = mDebugLevel;
  state.debug_level_fixed = mDebugLevelFixed != 0;
  state.register_access = mRegisterAccess != nullptr;
  state.topology_loaded = mChipsetTopology.Revision == CHIPSET_TOPOLOGY_REVISION;
  state.installed = run.firmware.smm_protocols().Find(gEfiSmmSmbusProtocolGuid) != nullptr;
  state.signature = mSmbusHostRecord != nullptr ? mSmbusHostRecord->Signature : 0;
  run.sink.Emit(state);
  return state;
}

void Runner::Run(const std::vector<Action> &actions) {
  for (const Action &action : actions) {
    if (const auto *fault = std::get_if<FaultAction>(&action)) {
      Arm(*fault);
    } else if (std::holds_alternative<BootAction>(action)) {
      Boot();
    } else if (const auto *execute = std::get_if<ExecuteAction>(&action)) {
      Execute(*execute);
    } else if (const auto *member = std::get_if<UnsupportedAction>(&action)) {
      CallUnsupported(*member);
    } else {
      State();
    }
  }
}

}  // namespace kbolt::cli
