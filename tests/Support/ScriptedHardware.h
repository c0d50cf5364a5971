// A stand-in for the machine under the driver's host build, for register-level tests.
//
// Strict mode works like a register mock: the test lists the port and memory accesses it
// expects, in order, with the values reads should answer; any access that is not the next
// one listed fails the test, and VerifyAndClear() fails it for every expectation left
// over. Register-file mode keeps a plain byte store instead: writes are stored, reads give
// back what was stored (or seeded), and an optional hook can answer reads first. Both modes
// log every access in order.
//
// Time is a virtual TSC that tests set and step: every TSC reading advances it by
// TscReadStep, every pause by TscPauseStep. With the defaults a reading costs nothing and a
// pause jumps further than any delay the driver makes, so each delay takes exactly one
// pause: counting pauses counts delays, and a one-second timeout costs no real time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Host/HostHardware.h"

namespace kbolt::test {

enum class AccessKind { PortRead8, PortWrite8, PortRead32, MmioRead, MmioWrite };

struct Access {
  AccessKind Kind;
  uint64_t Address;  // port number or memory address
  uint32_t Width;    // 8, 16 or 32 bits
  uint32_t Value;    // answered by a read, carried by a write

  bool IsRead() const { return Kind != AccessKind::PortWrite8 && Kind != AccessKind::MmioWrite; }
  bool IsPort() const { return Kind != AccessKind::MmioRead && Kind != AccessKind::MmioWrite; }
  friend bool operator==(const Access &, const Access &) = default;
};

std::string Describe(const Access &Entry);
std::ostream &operator<<(std::ostream &Stream, const Access &Entry);

Access PortRead(uint16_t Port, uint8_t Value);
Access PortWrite(uint16_t Port, uint8_t Value);
Access PortRead32(uint16_t Port, uint32_t Value);
Access MmioRead(uint64_t Address, uint32_t Width, uint32_t Value);
Access MmioWrite(uint64_t Address, uint32_t Width, uint32_t Value);

class ScriptedHardware final : public HostHardware {
 public:
  enum class Mode { Strict, RegisterFile };

  explicit ScriptedHardware(Mode InitialMode = Mode::Strict) : Mode_(InitialMode) {}
  ScriptedHardware(const ScriptedHardware &) = delete;
  ScriptedHardware &operator=(const ScriptedHardware &) = delete;
  ~ScriptedHardware() = default;

  Mode CurrentMode() const { return Mode_; }
  void SetMode(Mode NewMode) { Mode_ = NewMode; }

  // Strict mode: the accesses expected next, in order.
  ScriptedHardware &Expect(const Access &Entry);
  ScriptedHardware &Expect(const std::vector<Access> &Entries);
  // Fails the test for every expectation not met, then forgets them all.
  void VerifyAndClear();
  size_t Remaining() const { return Expected_.size() - Next_; }

  // Register-file mode: the stored contents. Memory is kept per byte, little-endian, so
  // accesses of different widths to one register see the same bytes.
  void SetPort(uint16_t Port, uint8_t Value) { Ports_[Port] = Value; }
  uint8_t Port(uint16_t Port) const;
  void SetPort32(uint16_t Port, uint32_t Value);
  void SetMemory(uint64_t Address, uint32_t Width, uint32_t Value);
  uint32_t Memory(uint64_t Address, uint32_t Width) const;
  // Asked before the store on every read; an answer replaces the stored value.
  std::function<std::optional<uint32_t>(const Access &)> OnRead;
  // Sees every access before it is made, in either mode (the value of a read is not known
  // yet): a test can change the caller's memory at a chosen point of the sequence.
  std::function<void(const Access &)> BeforeAccess;
  // Told of every write after it is stored.
  std::function<void(const Access &)> OnWrite;

  // Every access in order, in both modes, with the value a read answered. Tests that make
  // millions of accesses may turn it off.
  bool KeepLog = true;
  const std::vector<Access> &Log() const { return Log_; }
  void ClearLog() { Log_.clear(); }
  size_t CountOf(AccessKind Kind) const;
  size_t PortAccesses() const;

  // Virtual time.
  uint64_t Tsc = 0;
  uint64_t TscReadStep = 0;
  uint64_t TscPauseStep = 1'000'000;
  uint64_t TscReads = 0;
  uint64_t Pauses = 0;

  // HostHardware.
  UINT8 PortRead8(UINT16 Port) override;
  VOID PortWrite8(UINT16 Port, UINT8 Value) override;
  UINT32 PortRead32(UINT16 Port) override;
  UINT32 MmioRead(UINTN Address, UINT32 Width) override;
  VOID MmioWrite(UINTN Address, UINT32 Width, UINT32 Value) override;
  UINT64 ReadTsc() override;
  VOID Pause() override;

 private:
  uint32_t Read(AccessKind Kind, uint64_t Address, uint32_t Width);
  void Write(AccessKind Kind, uint64_t Address, uint32_t Width, uint32_t Value);
  // Strict mode: matches the access against the next expectation and gives its value.
  uint32_t Match(const Access &Actual);

  Mode Mode_;
  std::vector<Access> Expected_;
  size_t Next_ = 0;
  // Only the first mismatch is reported in full; the rest follow from it.
  size_t Mismatches_ = 0;
  std::map<uint16_t, uint8_t> Ports_;
  std::map<uint64_t, uint8_t> Memory_;
  std::vector<Access> Log_;
};

}  // namespace kbolt::test
