/*
 * Runs scenario actions against the SMBus driver, on a simulated machine or on real hardware the
 * caller opened, and reports each step as an event. The constructor builds the machine and
 * firmware from the board, Boot starts the driver and finds its protocol, and Execute and
 * CallUnsupported then call through it. Run maps a list of actions onto these methods. Before a
 * successful Boot there is no protocol, and calls return the stored locate status instead of
 * reaching the driver. Impl holds what they share.
 */
#include "tools/kbolt/Runner.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Guid/DebugMessageConfig.h"
#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Hardware/BlockDevice.h"
#include "HostPlatform/Hardware/Ee1004Device.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/Machine.h"
#include "HostPlatform/Hardware/RegisterFileDevice.h"
#include "HostPlatform/Hardware/SensorDevice.h"
#include "HostPlatform/Hardware/VcdWriter.h"
#include "Platform/Host/HostModuleState.h"
#include "Smbus/Pei/PeimEntry.h"
#include "Smbus/Smm/SmbusModuleState.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/ObservedBoard.h"

namespace kbolt::cli {
namespace {

// Room behind the caller's buffer that shows writes past its end instead of letting them
// land in other memory. The driver never writes more than 256 bytes.
constexpr size_t kGuardBytes = 1024;
// A byte behind the buffer counts as overwritten when it no longer holds this value.
constexpr uint8_t kGuardFill = 0xA5;

// The page is used by EE1004 devices alone and may be null for the other kinds.
std::unique_ptr<hw::I2cTarget> MakeDevice(const DeviceLine &line,
                                          const std::shared_ptr<hw::Ee1004Page> &page) {
  switch (line.kind) {
    case DeviceKind::kEeprom:
      return std::make_unique<hw::EepromDevice>(line.size, line.bytes, line.fill);
    case DeviceKind::kEe1004:
      return std::make_unique<hw::Ee1004Device>(page, line.bytes, line.fill);
    case DeviceKind::kSensor: {
      auto sensor = std::make_unique<hw::SensorDevice>(line.pec, line.words);
      sensor->SetMsbFirst(line.msb_first);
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
    case DeviceKind::kRegisters: {
      auto registers = std::make_unique<hw::RegisterFileDevice>();
      // Set only when the line gives a value, so the device otherwise keeps its own default.
      if (line.receive) {
        registers->SetReceive(*line.receive);
      }
      for (const BlockEntry &entry : line.entries) {
        registers->SetRead(entry.command, entry.bytes);
      }
      for (const auto &[command, byte] : line.one_byte) {
        registers->SetByte(command, byte);
      }
      return registers;
    }
  }
  return nullptr;
}

}  // namespace

// The hardware (the simulated machine, or the real one the caller opened), the board the
// driver sees in front of it, the firmware, and what the run has located.
struct Runner::Impl final {
  // Without a real board a machine and its adapter are made, and with one both stay null. Members
  // are initialised in the order they are declared, not the order of this list, so machine, model,
  // hardware, board and firmware must stay declared in that order: each may use the ones before
  // it.
  Impl(EventSink &event_sink, fw::ObservableBoard *real, fw::Phase phase)
      : sink(event_sink),
        machine(real == nullptr ? std::make_unique<hw::Machine>() : nullptr),
        model(machine ? std::make_unique<fw::MachineHardware>(*machine) : nullptr),
        hardware(real != nullptr ? *real : *model),
        board(event_sink, hardware),
        firmware(fw::FirmwareOptions{.phase = phase}, &board) {
    // Board and firmware need each other. The firmware takes the board's address when it is built,
    // so the board can be given the firmware only afterwards.
    board.Watch(firmware);
  }
  // Detaches the writer before finishing it, so the board cannot send it anything more. This runs
  // before the members are destroyed, while the machine's clock still exists.
  ~Impl() {
    if (waveform) {
      board.SetWaveform(nullptr);
      waveform->Finish();
    }
  }

  EventSink &sink;
  // Null on real hardware.
  std::unique_ptr<hw::Machine> machine;
  std::unique_ptr<fw::MachineHardware> model;
  // Refers either to model or to the caller's board. The caller keeps ownership of a real one,
  // which must outlive the runner.
  fw::ObservableBoard &hardware;
  ObservedBoard board;
  fw::Firmware firmware;
  bool booted = false;
  EFI_SMBUS_HC_PROTOCOL *protocol = nullptr;
  // The status given back while there is no protocol: not ready before Boot, afterwards the reason
  // the search failed.
  EFI_STATUS locate_status = EFI_NOT_READY;
  // "this=other": a second instance with the same members.
  EFI_SMBUS_HC_PROTOCOL other{};
  // After the machine, whose clock it reads until it is finished.
  std::unique_ptr<hw::VcdWriter> waveform;
  // Counts Execute and unsupported member calls alike, including those made without a protocol.
  unsigned calls = 0;

  // After each call's event: a real board that took a signal, or can no longer go on,
  // ends the run here, with the view complete up to this call.
  void BetweenCalls() {
    if (hardware.MustEnd()) {
      sink.Finish();
      hardware.End(calls);
    }
  }
};

Runner::Runner(const BoardSetup &board, EventSink &sink, RunOptions options)
    : impl_(std::make_unique<Impl>(sink, options.hardware, options.phase)) {
  Impl &run = *impl_;
  // The driver's module state lives outside Impl, as QuerySmbusModuleState takes no argument.
  // Without the reset a new runner would start with what an earlier one left, and two runners at a
  // time would share it.
  HostResetModuleState();
  // On real hardware the board's device, clock and I/O base lines are not applied.
  if (run.machine) {
    BuildMachine(board, *run.machine);
  }
  SetUpFirmware(board, run.firmware);
  // Real hardware has a platform that publishes the TSC rate, as firmware's would, unless
  // the scenario publishes one of its own.
  if (!board.tsc_table_hz && run.machine == nullptr) {
    // A rate of 0 means the platform has none to offer, so nothing is published.
    if (const UINT64 hz = run.hardware.PlatformTscHz(); hz != 0) {
      run.firmware.PublishTscFrequency(hz);
    }
  }
  // The writer takes its times from the simulated clock, so a waveform asked for on real hardware
  // is not made.
  if (options.waveform != nullptr && run.machine) {
    run.waveform = std::make_unique<hw::VcdWriter>(*options.waveform, run.machine->clock(),
                                                   run.machine->smbus_count());
    run.board.SetWaveform(run.waveform.get());
  }
  run.board.SetTracing(options.trace);
}

// Sets up controller 0 and attaches the devices to bus 0. Values the board leaves out keep the
// machine's defaults.
void Runner::BuildMachine(const BoardSetup &board, hw::Machine &machine) {
  if (board.tsc_hz) {
    machine.clock().SetTscHz(*board.tsc_hz);
  }
  if (board.io_base) {
    machine.SetSmbusIoBase(0, *board.io_base);
  }
  // EE1004 SPDs share one page, which the two page-select addresses set.
  std::shared_ptr<hw::Ee1004Page> page;
  for (const DeviceLine &device : board.devices) {
    // The page and its two select addresses are made once, at the first EE1004 line. With modules
    // at 0x50 and 0x51, a write to one select address therefore switches the page of both.
    if (device.kind == DeviceKind::kEe1004 && page == nullptr) {
      page = std::make_shared<hw::Ee1004Page>();
      machine.bus(0).Attach(hw::kEe1004SelectPage0,
                            std::make_unique<hw::Ee1004PageSelect>(page, 0));
      machine.bus(0).Attach(hw::kEe1004SelectPage1,
                            std::make_unique<hw::Ee1004PageSelect>(page, 1));
    }
    machine.bus(0).Attach(device.address, MakeDevice(device, page));
  }
}

void Runner::SetUpFirmware(const BoardSetup &board, fw::Firmware &firmware) {
  // alloc-fail counts the allocations of the phase's own pool.
  if (board.alloc_fail) {
    // The same count goes to a different option depending on the phase the firmware was created
    // with; the other pools stay as they are.
    switch (firmware.options().phase) {
      case fw::Phase::kSmm:
        firmware.options().smm_alloc_fail_at = *board.alloc_fail;
        break;
      case fw::Phase::kDxe:
        firmware.options().boot_alloc_fail_at = *board.alloc_fail;
        break;
      case fw::Phase::kPei:
        firmware.options().pei_alloc_fail_at = *board.alloc_fail;
        break;
    }
  }
  for (const Service service : board.absent) {
    firmware.SetAbsent(service);
  }
  // The two variables live under different GUIDs, so the name decides the GUID as well. A name
  // other than DebugMessageConfig is stored as EFIDebug.
  for (const VariableLine &variable : board.variables) {
    if (variable.name == "DebugMessageConfig") {
      firmware.variables().Set(u"DebugMessageConfig", gDebugMessageConfigGuid, variable.bytes);
    } else {
      firmware.variables().Set(u"EFIDebug", gEfiDebugVariableGuid, variable.bytes);
    }
  }
  if (board.topology) {
    const TopologyLine &t = *board.topology;
    fw::ChipsetTopologyHob topology;
    // Revision and size are taken from the scenario line, not worked out from the structure, so a
    // scenario can publish unusual ones.
    topology.revision = t.revision;
    std::copy(std::begin(t.present), std::end(t.present), topology.present.begin());
    std::copy(std::begin(t.segment), std::end(t.segment), topology.segment.begin());
    std::copy(std::begin(t.bus), std::end(t.bus), topology.bus.begin());
    topology.data_size = t.size;
    firmware.hobs().AddChipsetTopology(topology);
  }
  if (board.debug_hob) {
    // size= is the HOB's HobLength.
    firmware.hobs().AddDebugLevel(board.debug_hob->level,
                                  static_cast<uint16_t>(board.debug_hob->size));
  }
  if (board.tsc_table_hz) {
    firmware.PublishTscFrequency(*board.tsc_table_hz);
  }
}

// Defined here because destroying the Impl pointer needs the complete type, which exists only in
// this source file.
Runner::~Runner() = default;

void Runner::WriteWaveform() {
  if (impl_->waveform) {
    impl_->waveform->WriteSettled();
  }
}

void Runner::SetTrace(bool trace) {
  impl_->board.SetTracing(trace);
}

// Returns the status of the driver's image entry, not that of the search for the protocol; a
// failed search is reported by a LocateEvent.
uint64_t Runner::Boot() {
  Impl &run = *impl_;
  run.sink.Emit(BootBegin{});
  const EFI_STATUS status = run.firmware.Boot();
  // Settles the board before the boot event goes out, as Execute does before its own event.
  run.board.Settle();
  // The image entry has returned: this is where a platform locks SMM, and from here on a
  // call out of SMRAM into boot or runtime services is a callout. DXE and PEI code may
  // call their services at any time.
  const bool smm = run.firmware.options().phase == fw::Phase::kSmm;
  if (smm) {
    run.firmware.recorder().LockSmm();
  }
  run.booted = true;
  run.sink.Emit(BootEvent{status});

  void *interface = nullptr;
  // SMM looks the protocol up through the system table's own service, while DXE and PEI ask the
  // firmware and get a null pointer if there is none.
  if (smm) {
    run.locate_status =
        run.firmware.smst()->SmmLocateProtocol(&gEfiSmmSmbusProtocolGuid, nullptr, &interface);
  } else {
    interface = run.firmware.SmbusProtocol();
    run.locate_status = interface != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  // Success with a null interface is turned into not found. Otherwise the copy below would read
  // through a null pointer.
  if (run.locate_status == EFI_SUCCESS && interface == nullptr) {
    run.locate_status = EFI_NOT_FOUND;
  }
  if (run.locate_status == EFI_SUCCESS) {
    run.protocol = static_cast<EFI_SMBUS_HC_PROTOCOL *>(interface);
    // The copy has the same function pointers at another address, so a call can pass a This
    // pointer that works but is not the installed one.
    run.other = *run.protocol;
  } else {
    run.sink.Emit(LocateEvent{run.locate_status});
  }
  run.BetweenCalls();
  return status;
}

ExecuteEvent Runner::Execute(const ExecuteAction &action) {
  Impl &run = *impl_;
  run.sink.Emit(ExecuteBegin{&action});

  // With a size of 32 this makes 1056 bytes: 32 zeros, then 1024 guard bytes. The action's data is
  // copied over the zeros and must fit within size, or the copy itself would alter the guard and
  // be counted as an overrun.
  std::vector<uint8_t> backing(action.size + kGuardBytes, kGuardFill);
  std::fill(backing.begin(), backing.begin() + action.size, 0);
  std::copy(action.data.begin(), action.data.end(), backing.begin());
  // The value matters only if the action gives a length, as the driver gets a null pointer
  // otherwise.
  UINTN length = action.length.value_or(0);
  EFI_SMBUS_DEVICE_ADDRESS address;
  static_assert(sizeof address == sizeof action.address);
  // Copies the bits unchanged, so a scenario can set bits of the address word beyond the 7-bit
  // device address. The assertion keeps both sides the same size.
  std::memcpy(&address, &action.address, sizeof address);
  const EFI_SMBUS_HC_PROTOCOL *self = action.self == ThisPointer::kProtocol ? run.protocol
                                      : action.self == ThisPointer::kNull   ? nullptr
                                                                            : &run.other;

  run.hardware.BeginCall();
  // Both times are read between BeginCall and EndCall, so the elapsed time leaves out the work of
  // those two and of Settle.
  const uint64_t start_ps = run.hardware.NowPs();
  EFI_STATUS status = run.locate_status;
  // Without a protocol the action still produces an event, with the locate status and a buffer as
  // it was filled above.
  if (run.protocol != nullptr) {
    status = run.protocol->Execute(
        self, address, action.command, static_cast<EFI_SMBUS_OPERATION>(action.operation),
        action.pec, action.length ? &length : nullptr, action.buffer ? backing.data() : nullptr);
  }
  const uint64_t end_ps = run.hardware.NowPs();
  run.hardware.EndCall();
  run.board.Settle();

  ExecuteEvent event;
  event.op = action.operation;
  event.address = action.address;
  event.command = action.command;
  event.pec = action.pec;
  event.status = status;
  if (action.length) {
    // Both lengths are kept: length is what the driver left, length_in is what it was given, which
    // RefusalReason needs to judge the call again.
    event.length = length;
    event.length_in = *action.length;
  }
  if (action.buffer) {
    event.buffer.emplace(backing.begin(), backing.begin() + action.size);
    // Searches backwards for the last changed guard byte, so gaps count as part of the overrun.
    // With size 32 and index 35 changed, i is 36 and the overrun is 4.
    for (size_t i = backing.size(); i > action.size; --i) {
      if (backing[i - 1] != kGuardFill) {
        event.overrun = static_cast<uint32_t>(i - action.size);
        break;
      }
    }
  }
  event.elapsed_ps = end_ps - start_ps;
  run.sink.Emit(event);
  ++run.calls;
  // Comes after the event and the count, because on real hardware this may end the run.
  run.BetweenCalls();
  return event;
}

// Calls one of the members besides Execute with zeroed arguments, as the status is what is
// reported. The call is settled, counted and followed by BetweenCalls as in Execute, but it is not
// timed.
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
  run.board.Settle();
  UnsupportedEvent event{action.member, status};
  run.sink.Emit(event);
  ++run.calls;
  run.BetweenCalls();
  return event;
}

void Runner::Arm(const FaultAction &fault) {
  // Faults exist only in the simulated controller, so on real hardware this does nothing.
  if (impl_->machine) {
    impl_->machine->controller(0).Arm(fault.kind, fault.count, fault.value);
  }
}

StateEvent Runner::State() {
  Impl &run = *impl_;
  const SMBUS_MODULE_STATE module = QuerySmbusModuleState();
  StateEvent state;
  state.tsc_frequency = module.TscFrequency;
  state.debug_level = module.DebugLevel;
  state.debug_level_fixed = module.DebugLevelFixed != 0;
  state.register_access = module.RegisterAccessLocated != 0;
  state.topology_loaded = module.TopologyLoaded != 0;
  // Asks the firmware rather than the module, so it shows whether the protocol is really
  // published.
  state.installed = run.firmware.SmbusProtocol() != nullptr;
  // In PEI the record has its own query; the other phases read the signature from the module
  // state.
  state.signature = run.firmware.options().phase == fw::Phase::kPei ? QueryPeiRecordSignature()
                                                                    : module.RecordSignature;
  run.sink.Emit(state);
  return state;
}

// Counts blocks still allocated in SMRAM and in the boot pool, in that order. The PEI pool is not
// included.
Runner::PoolBlocks Runner::PoolBlocksInUse() const {
  return {impl_->firmware.smram().live_blocks(), impl_->firmware.boot_pool().live_blocks()};
}

// Valid for a simulated machine only, as machine is null on real hardware.
const hw::SmbusController &Runner::Controller() const {
  return impl_->machine->controller(0);
}

// Carries on after a failed boot or call: results reach the sink as events and the return values
// are dropped.
void Runner::Run(const std::vector<Action> &actions, const std::vector<unsigned> &lines) {
  for (size_t index = 0; index < actions.size(); ++index) {
    const Action &action = actions[index];
    // The list of line numbers may be shorter than the actions or empty; actions beyond its end
    // run without a line event.
    if (index < lines.size()) {
      impl_->sink.Emit(LineEvent{lines[index]});
    }
    if (const auto *fault = std::get_if<FaultAction>(&action)) {
      Arm(*fault);
    } else if (std::holds_alternative<BootAction>(action)) {
      Boot();
    } else if (const auto *execute = std::get_if<ExecuteAction>(&action)) {
      Execute(*execute);
    } else if (const auto *member = std::get_if<UnsupportedAction>(&action)) {
      CallUnsupported(*member);
    } else {
      // Takes whatever the tests above did not match, so a new kind of action needs its own branch
      // before this one.
      State();
    }
  }
}

}  // namespace kbolt::cli
