// What one Execute call costs, per operation, on the host platform: real time on one core
// (the benchmark's own figure, and items_per_second), and from one traced call:
//   ports, cfg          port and configuration accesses the call made
//   ports_min, cfg_min  the fewest the required register sequence allows (the status reads
//                       of the completion and byte waits, "polls", are counted as made:
//                       how many there are follows from the bus time and the 10 us pause)
//   virtual_us          the call's virtual time on the simulated board
//   bus_us              the transfer's pure bus time at 100 kHz: start, address, command,
//                       repeated start, data, PEC, every ACK bit, stop
//   overhead            virtual_us / bus_us
//   setup_us            from the call to the start write: preparation, idle check, set-up
//   tail_us             from the bus's stop to the return: the completion poll that sees
//                       the end, read-back, cleanup
//   stretch_us          what is left: time the bus waits for the driver mid-transfer (the
//                       multi-byte read holds the clock until each byte is taken)
// A call whose counts differ from the minimum, or that does not succeed, is reported as an
// error, which the CTest smoke run fails on.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Hardware/BlockDevice.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/Machine.h"
#include "HostPlatform/Hardware/SensorDevice.h"
#include "HostPlatform/Hardware/SmbusRegisters.h"
#include "Protocol/SmbusHc.h"

namespace {

namespace smbus = kbolt::hw::smbus;
using kbolt::fw::Firmware;
using kbolt::fw::MachineHardware;

constexpr UINT8 kEeprom = 0x50;
constexpr UINT8 kBlock = 0x10;
constexpr UINT8 kSensor = 0x18;
constexpr uint64_t kBitUs = 10;  // 100 kHz

// The board every case runs on, booted once: an SPD-like EEPROM, a PEC-capable block
// device with a full 32-byte entry at command 1, a PEC-capable sensor.
class Board {
 public:
  Board() {
    std::array<uint8_t, 256> spd{};
    for (unsigned i = 0; i < spd.size(); i++) {
      spd[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    machine_.bus(0).Attach(kEeprom, std::make_unique<kbolt::hw::EepromDevice>(256, spd));
    auto block = std::make_unique<kbolt::hw::BlockDevice>(true);
    std::array<uint8_t, 32> entry{};
    for (unsigned i = 0; i < entry.size(); i++) {
      entry[i] = static_cast<uint8_t>(0xA0 + i);
    }
    block->SetEntry(0x01, entry);
    machine_.bus(0).Attach(kBlock, std::move(block));
    const std::array<uint16_t, 6> words = {0x0001, 0, 0, 0, 0, 0x0284};
    machine_.bus(0).Attach(kSensor, std::make_unique<kbolt::hw::SensorDevice>(true, words));
    booted_ = firmware_.Boot();
    VOID *interface = nullptr;
    if (booted_ == EFI_SUCCESS) {
      booted_ = firmware_.smst()->SmmLocateProtocol(&gEfiSmmSmbusProtocolGuid, nullptr, &interface);
    }
    smbus_ = static_cast<EFI_SMBUS_HC_PROTOCOL *>(interface);
  }

  static Board &Get() {
    static Board board;
    return board;
  }

  bool ready() const { return booted_ == EFI_SUCCESS && smbus_ != nullptr; }
  kbolt::hw::Machine &machine() { return machine_; }
  EFI_SMBUS_HC_PROTOCOL *smbus() { return smbus_; }

 private:
  kbolt::hw::Machine machine_;
  MachineHardware hardware_{machine_};
  Firmware firmware_{{}, &hardware_};
  EFI_STATUS booted_ = EFI_NOT_READY;
  EFI_SMBUS_HC_PROTOCOL *smbus_ = nullptr;
};

struct Case {
  EFI_SMBUS_OPERATION op;
  UINT8 address;
  UINT8 command;
  BOOLEAN pec;
  UINTN length;             // *Length on entry (0 for the quick operations: no pointers)
  std::vector<UINT8> data;  // the caller's buffer before the call
  unsigned reply;           // bytes the device answers with (block reads and calls)
};

bool IsMultiByteRead(const Case &c) {
  return c.op == EfiSmbusReadByte && c.length >= 2;
}

// The register sequence a call must make, polls aside: idle check (read, write back), set-up
// (auxiliary control, the control read that resets the block index, address, command or data 1,
// start), the operation's data registers and block bytes, its read-back, and the cleanup (status,
// auxiliary status and control).
unsigned SequencePorts(const Case &c) {
  unsigned ports = 2 + 5 + 3;
  const auto n = static_cast<unsigned>(c.length);
  switch (c.op) {
    case EfiSmbusQuickRead:
    case EfiSmbusQuickWrite:
    case EfiSmbusSendByte:
      break;
    case EfiSmbusReceiveByte:
      ports += 1;  // data 0
      break;
    case EfiSmbusReadByte:
      // One byte: data 0. Multi-byte: each byte's block read and status write, and the
      // last-byte bit set and cleared (a read and a write each).
      ports += IsMultiByteRead(c) ? 2 * n + 4 : 1;
      break;
    case EfiSmbusWriteByte:
      ports += 1;  // data 0
      break;
    case EfiSmbusReadWord:
      ports += 2;  // data 1, data 0
      break;
    case EfiSmbusWriteWord:
    case EfiSmbusProcessCall:
      ports += 2 + (c.op == EfiSmbusProcessCall ? 2 : 0);
      break;
    case EfiSmbusReadBlock:
      ports += 1 + c.reply;  // count, bytes
      break;
    case EfiSmbusWriteBlock:
      ports += 1 + n + 1;  // count, bytes, byte-done write
      break;
    case EfiSmbusBWBRProcessCall:
      ports += 1 + n + 1 + c.reply;  // count, bytes, reply count, reply bytes
      break;
  }
  return ports;
}

// Bits on the wire at 100 kHz: a start is one bit, a repeated start two (SCL low to
// release SDA, then the 4.7 us set-up and 4.0 us hold of the new start), each byte eight
// and its acknowledge one, the stop one.
uint64_t BusBits(const Case &c) {
  const uint64_t start = 1, byte = 9, stop = 1;
  const uint64_t pec = c.pec == TRUE ? byte : 0;
  const uint64_t n = c.length;
  const uint64_t write_head = start + 2 * byte;  // address, command
  const uint64_t read_turn = 2 + byte;           // repeated start, address
  switch (c.op) {
    case EfiSmbusQuickRead:
    case EfiSmbusQuickWrite:
      return start + byte + stop;
    case EfiSmbusReceiveByte:
    case EfiSmbusSendByte:
      return start + 2 * byte + pec + stop;
    case EfiSmbusReadByte:
      return IsMultiByteRead(c) ? write_head + read_turn + n * byte + stop
                                : write_head + read_turn + byte + pec + stop;
    case EfiSmbusWriteByte:
      return write_head + byte + pec + stop;
    case EfiSmbusReadWord:
      return write_head + read_turn + 2 * byte + pec + stop;
    case EfiSmbusWriteWord:
      return write_head + 2 * byte + pec + stop;
    case EfiSmbusReadBlock:
      return write_head + read_turn + (1 + c.reply) * byte + pec + stop;
    case EfiSmbusWriteBlock:
      return write_head + (1 + n) * byte + pec + stop;
    case EfiSmbusProcessCall:
      return write_head + 2 * byte + read_turn + 2 * byte + pec + stop;
    case EfiSmbusBWBRProcessCall:
      return write_head + (1 + n) * byte + read_turn + (1 + c.reply) * byte + pec + stop;
  }
  return 0;
}

// Counts what one call does on the board.
class Counter final : public kbolt::hw::TraceSink {
 public:
  void OnPort(const kbolt::hw::PortAccess &a) override {
    ports++;
    if (a.write && a.offset == smbus::kHstCnt && (a.value & smbus::kCntStart) != 0 && !started) {
      started = true;
      start_ps = a.time_ps;
    }
    if (!a.write && a.offset == smbus::kHstSts && started) {
      polls++;
    }
  }
  void OnConfig(const kbolt::hw::ConfigAccess &) override { cfg++; }
  void OnBus(const kbolt::hw::BusEvent &e) override {
    if (e.kind == kbolt::hw::BusEventKind::kStop) {
      stop_ps = e.time_ps;
    }
  }

  unsigned ports = 0, cfg = 0, polls = 0;
  bool started = false;
  uint64_t start_ps = 0, stop_ps = 0;
};

struct Call {
  EFI_STATUS status;
  uint64_t begin_ps, end_ps;
};

Call Run(Board &board, const Case &c, std::array<UINT8, 256> &buffer) {
  std::copy(c.data.begin(), c.data.end(), buffer.begin());
  UINTN length = c.length;
  EFI_SMBUS_DEVICE_ADDRESS device{};
  device.SmbusDeviceAddress = c.address;
  const bool quick = c.op == EfiSmbusQuickRead || c.op == EfiSmbusQuickWrite;
  board.machine().BeginCall();
  const uint64_t before = board.machine().clock().now_ps();
  const EFI_STATUS status =
      board.smbus()->Execute(board.smbus(), device, c.command, c.op, c.pec,
                             quick ? nullptr : &length, quick ? nullptr : buffer.data());
  return {status, before, board.machine().clock().now_ps()};
}

void BM_Execute(benchmark::State &state, const Case &c) {
  Board &board = Board::Get();
  if (!board.ready()) {
    state.SkipWithError("the board did not boot");
    return;
  }
  std::array<UINT8, 256> buffer{};

  Counter counter;
  board.machine().SetTraceSink(&counter);
  const Call traced = Run(board, c, buffer);
  board.machine().SetTraceSink(nullptr);
  const unsigned ports_min = SequencePorts(c) + counter.polls;
  // Every port access reads the I/O base first, and so does the look for a window before
  // the preparation; the preparation reads and writes the command and host configuration
  // bytes, and the host mode, once the controller is taken, the host configuration again.
  const unsigned cfg_min = 1 + 4 + 2 + counter.ports;

  for (auto _ : state) {
    benchmark::DoNotOptimize(Run(board, c, buffer));
  }

  const auto us = [](uint64_t ps) { return static_cast<double>(ps) / 1e6; };
  const double virtual_us = us(traced.end_ps - traced.begin_ps);
  const double bus_us = static_cast<double>(BusBits(c) * kBitUs);
  const double setup_us = us(counter.start_ps - traced.begin_ps);
  const double tail_us = us(traced.end_ps - counter.stop_ps);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["ports"] = counter.ports;
  state.counters["ports_min"] = ports_min;
  state.counters["cfg"] = counter.cfg;
  state.counters["cfg_min"] = cfg_min;
  state.counters["polls"] = counter.polls;
  state.counters["virtual_us"] = virtual_us;
  state.counters["bus_us"] = bus_us;
  state.counters["overhead"] = virtual_us / bus_us;
  state.counters["setup_us"] = setup_us;
  state.counters["tail_us"] = tail_us;
  // Rounded to the board's 10 ns resolution: the parts are sums of doubles.
  state.counters["stretch_us"] =
      std::round((virtual_us - setup_us - tail_us - bus_us) * 100.0) / 100.0;
  if (traced.status != EFI_SUCCESS) {
    state.SkipWithError(("status " + std::to_string(traced.status)).c_str());
  } else if (counter.ports != ports_min || counter.cfg != cfg_min) {
    state.SkipWithError("more accesses than the register sequence needs");
  }
}

std::vector<UINT8> Bytes(unsigned n, UINT8 first) {
  std::vector<UINT8> bytes(n);
  for (unsigned i = 0; i < n; i++) {
    bytes[i] = static_cast<UINT8>(first + i);
  }
  return bytes;
}

void RegisterAll() {
  struct Named {
    const char *name;
    Case c;
  };
  static const std::vector<Named> cases = {
      {"QuickWrite", {EfiSmbusQuickWrite, kEeprom, 0, FALSE, 0, {}, 0}},
      {"QuickRead", {EfiSmbusQuickRead, kEeprom, 0, FALSE, 0, {}, 0}},
      {"ReceiveByte", {EfiSmbusReceiveByte, kSensor, 0, FALSE, 1, {}, 0}},
      {"SendByte", {EfiSmbusSendByte, kSensor, 0, FALSE, 1, {0x05}, 0}},
      {"ReadByte", {EfiSmbusReadByte, kEeprom, 0x10, FALSE, 1, {}, 0}},
      {"WriteByte", {EfiSmbusWriteByte, kEeprom, 0x20, FALSE, 1, {0x5A}, 0}},
      {"ReadWord", {EfiSmbusReadWord, kSensor, 0x05, FALSE, 2, {}, 0}},
      {"ReadWordPec", {EfiSmbusReadWord, kSensor, 0x05, TRUE, 2, {}, 0}},
      {"WriteWord", {EfiSmbusWriteWord, kSensor, 0x02, FALSE, 2, {0x60, 0x05}, 0}},
      {"ReadBlock32", {EfiSmbusReadBlock, kBlock, 0x01, FALSE, 32, {}, 32}},
      {"WriteBlock32", {EfiSmbusWriteBlock, kBlock, 0x02, FALSE, 32, Bytes(32, 1), 0}},
      {"ProcessCall", {EfiSmbusProcessCall, kBlock, 0x03, FALSE, 2, {0x34, 0x12}, 0}},
      {"BWBRProcessCall16", {EfiSmbusBWBRProcessCall, kBlock, 0x04, FALSE, 16, Bytes(16, 1), 16}},
  };
  for (const Named &named : cases) {
    benchmark::RegisterBenchmark(("BM_Execute/" + std::string(named.name)).c_str(), BM_Execute,
                                 named.c);
  }
  // The multi-byte read by length: its cost grows linearly (one byte wait per byte).
  for (unsigned n : {2u, 32u, 64u, 128u, 256u}) {
    benchmark::RegisterBenchmark(("BM_Execute/MultiByteRead/" + std::to_string(n)).c_str(),
                                 BM_Execute,
                                 Case{EfiSmbusReadByte, kEeprom, 0x00, FALSE, n, {}, 0});
  }
}

}  // namespace

int main(int argc, char **argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
