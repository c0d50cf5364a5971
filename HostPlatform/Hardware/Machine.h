// One simulated board: the processor-visible port and physical address spaces, the
// virtual clock, the chipset functions on device 31 and the SMBus controllers with their
// buses. This is the face the host platform layer drives.
//
// Default board (segment 0, bus 0, device 31):
//   function 0 (LPC)   0x40 PM base 0x0501 (bits 7-15 writable, bit 0 reads 1),
//                      0x44 ACPI control 0x80 (bit 7 = PM decode enable)
//   function 2 (PM)    0x40 PM base 0x0501, read-only to software
//   function 4 (SMBus) 8086:2930, command 0 (I/O decode off), I/O BAR 0x0000EFA1
//                      (base 0xEFA0; bits 5-15 writable, bit 0 reads 1), host config 0
// The ACPI PM timer then decodes at port 0x508. Further SMBus instances get the BAR
// 0xEFA1 - 0x20 * index. ECAM for segment s lies at 0x80000000 + s * 256 MiB unless set.
//
// Decisions where the real platform leaves room, so that tests can predict the model:
//  - Every port access costs the clock's port time and every configuration access its
//    configuration time, whatever answers it.
//  - A port is claimed by the first SMBus instance (lowest index) whose I/O decoding is on
//    and whose 32-byte window holds it; the PM timer comes next for byte accesses, first for
//    a dword read of its own port. Windows that overlap are not refused.
//  - The PM timer's four ports read as the bytes of its count; a write to them is dropped
//    and logged as a guest error. It decodes only while the LPC ACPI decode bit is set.
//  - A dword read of an SMBus window reads the four byte registers from the port on (the
//    offset wraps within the window) and is logged as a guest error; there are no dword
//    writes.
//  - A configuration access of another width than 8, 16 or 32 bits (64 for reads) or not
//    naturally aligned is logged as a guest error: the read answers all ones, the write is
//    dropped. A 64-bit read is two 32-bit reads, the low one first. An absent function
//    reads all ones (a master abort) without a complaint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "HostPlatform/Hardware/EcamLayout.h"
#include "HostPlatform/Hardware/LpcRegisters.h"

#include "HostPlatform/Hardware/I2cBus.h"
#include "HostPlatform/Hardware/PciFunction.h"
#include "HostPlatform/Hardware/SmbusController.h"
#include "HostPlatform/Hardware/Trace.h"
#include "HostPlatform/Hardware/VirtualClock.h"

namespace kbolt::hw {

class Machine {
 public:
  static constexpr uint64_t kEcamWindowSize = kEcamWindowBytes;
  static constexpr uint64_t kDefaultEcamBase = 0x80000000ULL;
  static constexpr std::size_t kMaxSmbusInstances = 8;
  static constexpr uint8_t kChipsetDevice = lpc::kDevice;
  static constexpr uint8_t kLpcFunction = lpc::kLpcFunction;
  static constexpr uint8_t kPmFunction = lpc::kPmFunction;
  static constexpr uint8_t kSmbusFunction = 4;

  Machine();
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // Port I/O. Unclaimed ports read all ones and ignore writes.
  uint8_t IoRead8(uint16_t port);
  void IoWrite8(uint16_t port, uint8_t value);
  uint32_t IoRead32(uint16_t port);

  // Physical memory: the ECAM windows. Widths 8, 16, 32 (and 64 for reads), naturally
  // aligned, little-endian. Outside every window reads are all ones and writes dropped.
  uint64_t MmioRead(uint64_t address, unsigned width_bits);
  void MmioWrite(uint64_t address, unsigned width_bits, uint64_t value);

  // ECAM address of a configuration register. A segment without a window gives an
  // address that no window decodes.
  uint64_t EcamAddress(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function,
                       uint16_t reg) const;
  // Places (or moves) a segment's window; refused when it would overlap another.
  bool SetEcamBase(uint16_t segment, uint64_t base);

  uint64_t ReadTsc() { return clock_.ReadTsc(); }
  void Pause() { clock_.Pause(); }

  // Adds device 31 function 4 with its controller and bus at segment/bus; returns the new
  // instance index, or nothing when that function exists already or the board is full.
  std::optional<std::size_t> AddSmbusInstance(uint16_t segment, uint8_t bus);
  std::size_t smbus_count() const { return instances_.size(); }
  SmbusController &controller(std::size_t index) { return *instances_.at(index).controller; }
  I2cBus &bus(std::size_t index) { return *instances_.at(index).bus; }
  PciFunction &smbus_function(std::size_t index) { return *instances_.at(index).function; }
  PciFunction &lpc() { return *lpc_; }
  PciFunction &pm() { return *pm_; }
  // Any configured function, or null.
  PciFunction *function(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function);

  VirtualClock &clock() { return clock_; }

  // The harness calls this before each Execute call so per-call faults can count.
  void BeginCall();
  void SetTraceSink(TraceSink *sink);
  // Where the models' guest errors and unimplemented features go, traced or not.
  void SetComplaintSink(ComplaintSink *sink);
  // Port software that keeps to the controllers' IN_USE semaphore: each of its register
  // writes made while the semaphore is free is a guest error (SmbusController).
  void RequireClaim(bool required);

  // Board straps.
  void SetSmbusIoBase(std::size_t index, uint32_t raw_value);
  void SetPmDecodeEnabled(bool enabled);
  void SetPmBase(uint16_t raw_value);  // function 2 register 0x40

 private:
  struct FunctionSlot {
    uint16_t segment;
    uint8_t bus, device, function;
    std::unique_ptr<PciFunction> config;
  };
  struct Window {
    uint16_t segment;
    uint64_t base;
  };
  struct Instance {
    PciFunction *function;
    std::unique_ptr<I2cBus> bus;
    std::unique_ptr<SmbusController> controller;
  };
  struct Decoded {
    PciFunction *function = nullptr;
    uint16_t reg = 0;
    bool mapped = false;
  };

  PciFunction &AddFunction(uint16_t segment, uint8_t bus, uint8_t device, uint8_t function,
                           std::unique_ptr<PciFunction> config);
  const Window *FindWindow(uint16_t segment) const;
  Decoded Decode(uint64_t address) const;
  bool EnsureWindow(uint16_t segment);
  struct Claim {
    SmbusController *controller = nullptr;  // null: no SMBus window holds the port
    int instance = -1;
    uint8_t offset = 0;
  };
  // The SMBus window holding the port. A window at port 0 (an unprogrammed BAR) lies on the
  // legacy DMA controller: it is never decoded, and each access to it is a guest error.
  Claim ClaimingSmbus(uint16_t port);
  std::optional<uint16_t> PmTimerPort() const;
  void TracePort(bool write, uint16_t port, uint16_t offset, unsigned width, const char *reg,
                 int instance, uint32_t value);
  void TraceConfig(bool write, uint64_t address, unsigned width, uint64_t value, bool mapped);
  void GuestError(const char *what, uint64_t value);

  VirtualClock clock_;
  TraceSink *trace_ = nullptr;
  ComplaintSink *complaints_ = nullptr;
  bool claim_required_ = false;
  std::vector<Window> windows_;
  std::vector<FunctionSlot> functions_;
  std::vector<Instance> instances_;
  PciFunction *lpc_ = nullptr;
  PciFunction *pm_ = nullptr;
};

}  // namespace kbolt::hw
