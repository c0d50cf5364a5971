/*
 * Answers the driver's port, memory and clock accesses and records the port and memory ones for
 * the test. Those overrides only tag an access with its kind and width; Read and Write do the
 * work. They call BeforeAccess first, then use Match in strict mode or the byte maps with the
 * OnRead and OnWrite hooks in register-file mode, and log last. The free functions build the
 * entries a test passes to Expect. The test has to call VerifyAndClear itself, since the
 * destructor checks nothing.
 */
#include "tests/Support/ScriptedHardware.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kbolt::test {

namespace {

const char *KindName(AccessKind Kind) {
  switch (Kind) {
    case AccessKind::PortRead8:
      return "port read8";
    case AccessKind::PortWrite8:
      return "port write8";
    case AccessKind::PortRead32:
      return "port read32";
    case AccessKind::MmioRead:
      return "mmio read";
    case AccessKind::MmioWrite:
      return "mmio write";
  }
  return "?";
}

// Shifting a 32-bit value by 32 is undefined, so full width is a case of its own; Width 8 gives (1
// << 8) - 1 = 0xFF.
uint32_t WidthMask(uint32_t Width) {
  return Width >= 32 ? 0xFFFFFFFFu : ((1u << Width) - 1);
}

}  // namespace

// Values get one hex digit per four bits, so an 8-bit 2 prints as 0x02 and a 32-bit 2 as
// 0x00000002.
std::string Describe(const Access &Entry) {
  char Text[96];
  if (Entry.IsPort()) {
    std::snprintf(Text, sizeof(Text), "%s port 0x%04llX value 0x%0*X", KindName(Entry.Kind),
                  static_cast<unsigned long long>(Entry.Address), static_cast<int>(Entry.Width / 4),
                  Entry.Value);
  } else {
    std::snprintf(Text, sizeof(Text), "%s%u at 0x%llX value 0x%0*X", KindName(Entry.Kind),
                  Entry.Width, static_cast<unsigned long long>(Entry.Address),
                  static_cast<int>(Entry.Width / 4), Entry.Value);
  }
  return Text;
}

std::ostream &operator<<(std::ostream &Stream, const Access &Entry) {
  return Stream << Describe(Entry);
}

Access PortRead(uint16_t Port, uint8_t Value) {
  return {AccessKind::PortRead8, Port, 8, Value};
}
Access PortWrite(uint16_t Port, uint8_t Value) {
  return {AccessKind::PortWrite8, Port, 8, Value};
}
Access PortRead32(uint16_t Port, uint32_t Value) {
  return {AccessKind::PortRead32, Port, 32, Value};
}
Access MmioRead(uint64_t Address, uint32_t Width, uint32_t Value) {
  return {AccessKind::MmioRead, Address, Width, Value & WidthMask(Width)};
}
// The value is cut to the width just as Write cuts the driver's, so stray high bits in an
// expectation do not cause a mismatch.
Access MmioWrite(uint64_t Address, uint32_t Width, uint32_t Value) {
  return {AccessKind::MmioWrite, Address, Width, Value & WidthMask(Width)};
}

ScriptedHardware &ScriptedHardware::Expect(const Access &Entry) {
  Expected_.push_back(Entry);
  return *this;
}

ScriptedHardware &ScriptedHardware::Expect(const std::vector<Access> &Entries) {
  Expected_.insert(Expected_.end(), Entries.begin(), Entries.end());
  return *this;
}

// Match has already reported the first mismatch when it happened, so only a count above one adds
// anything here. The log, the mode and the stored register contents stay as they are.
void ScriptedHardware::VerifyAndClear() {
  if (Next_ < Expected_.size()) {
    ADD_FAILURE() << Expected_.size() - Next_
                  << " expected access(es) not made; first: " << Describe(Expected_[Next_])
                  << " (expectation " << Next_ << ")";
  }
  if (Mismatches_ > 1) {
    ADD_FAILURE() << Mismatches_ << " accesses in all did not match the script";
  }
  Expected_.clear();
  Next_ = 0;
  Mismatches_ = 0;
}

// A port that was neither seeded nor written reads as 0xFF.
uint8_t ScriptedHardware::Port(uint16_t Port) const {
  const auto Found = Ports_.find(Port);
  return Found != Ports_.end() ? Found->second : 0xFF;
}

void ScriptedHardware::SetPort32(uint16_t Port, uint32_t Value) {
  // The lowest byte goes to the lowest port: 0x12345678 at port 0x100 stores 0x78 there and 0x12
  // at 0x103.
  for (uint32_t Byte = 0; Byte < 4; Byte++) {
    Ports_[static_cast<uint16_t>(Port + Byte)] = static_cast<uint8_t>(Value >> (8 * Byte));
  }
}

void ScriptedHardware::SetMemory(uint64_t Address, uint32_t Width, uint32_t Value) {
  for (uint32_t Byte = 0; Byte < Width / 8; Byte++) {
    Memory_[Address + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
  }
}

// Each byte is looked up on its own, so a partly filled range mixes stored bytes with 0xFF: with
// only 0x34 stored at an address, a 16-bit read there gives 0xFF34.
uint32_t ScriptedHardware::Memory(uint64_t Address, uint32_t Width) const {
  uint32_t Value = 0;
  for (uint32_t Byte = 0; Byte < Width / 8; Byte++) {
    const auto Found = Memory_.find(Address + Byte);
    const uint8_t Stored = Found != Memory_.end() ? Found->second : 0xFF;
    Value |= static_cast<uint32_t>(Stored) << (8 * Byte);
  }
  return Value;
}

size_t ScriptedHardware::CountOf(AccessKind Kind) const {
  size_t Count = 0;
  for (const Access &Entry : Log_) {
    Count += Entry.Kind == Kind ? 1 : 0;
  }
  return Count;
}

size_t ScriptedHardware::PortAccesses() const {
  return CountOf(AccessKind::PortRead8) + CountOf(AccessKind::PortWrite8) +
         CountOf(AccessKind::PortRead32);
}

// Next_ moves only on a match. After a wrong access the same expectation stays current, so one
// extra access costs one mismatch, while a skipped one makes the accesses after it mismatch as
// well.
uint32_t ScriptedHardware::Match(const Access &Actual) {
  if (Next_ < Expected_.size()) {
    const Access &Wanted = Expected_[Next_];
    // A read's value is what the script supplies, so it is compared for writes only.
    const bool Same = Wanted.Kind == Actual.Kind && Wanted.Address == Actual.Address &&
                      Wanted.Width == Actual.Width &&
                      (Actual.IsRead() || Wanted.Value == Actual.Value);
    if (Same) {
      Next_++;
      return Wanted.Value;
    }
    if (Mismatches_++ == 0) {
      // Read and Write log an access after Match returns, so while the log is kept its size is the
      // zero-based position of this access.
      ADD_FAILURE() << "access " << Log_.size() << ": expected " << Describe(Wanted) << ", got "
                    << Describe(Actual);
    }
    return 0xFFFFFFFF;
  }
  if (Mismatches_++ == 0) {
    ADD_FAILURE() << "access " << Log_.size() << " not in the script: " << Describe(Actual);
  }
  return 0xFFFFFFFF;
}

uint32_t ScriptedHardware::Read(AccessKind Kind, uint64_t Address, uint32_t Width) {
  Access Entry{Kind, Address, Width, 0};
  if (BeforeAccess) {
    BeforeAccess(Entry);
  }
  uint32_t Value;
  if (Mode_ == Mode::Strict) {
    Value = Match(Entry);
  } else {
    std::optional<uint32_t> Answer;
    if (OnRead) {
      Answer = OnRead(Entry);
    }
    if (Answer.has_value()) {
      Value = *Answer;
    } else if (Entry.IsPort()) {
      Value = 0;
      for (uint32_t Byte = 0; Byte < Width / 8; Byte++) {
        Value |= static_cast<uint32_t>(Port(static_cast<uint16_t>(Address + Byte))) << (8 * Byte);
      }
    } else {
      Value = Memory(Address, Width);
    }
  }
  // Cuts a wide hook answer, or the all-ones answer Match gives on a mismatch, to the access
  // width: an 8-bit read then returns 0xFF.
  Entry.Value = Value & WidthMask(Width);
  if (KeepLog) {
    Log_.push_back(Entry);
  }
  return Entry.Value;
}

void ScriptedHardware::Write(AccessKind Kind, uint64_t Address, uint32_t Width, uint32_t Value) {
  const Access Entry{Kind, Address, Width, Value & WidthMask(Width)};
  if (BeforeAccess) {
    BeforeAccess(Entry);
  }
  if (Mode_ == Mode::Strict) {
    Match(Entry);
  } else {
    // Port writes come only from PortWrite8, so storing one byte is enough. The store precedes
    // OnWrite, which lets the hook read or replace the new contents.
    if (Entry.IsPort()) {
      SetPort(static_cast<uint16_t>(Address), static_cast<uint8_t>(Value));
    } else {
      SetMemory(Address, Width, Value);
    }
    if (OnWrite) {
      OnWrite(Entry);
    }
  }
  if (KeepLog) {
    Log_.push_back(Entry);
  }
}

UINT8 ScriptedHardware::PortRead8(UINT16 Port) {
  return static_cast<UINT8>(Read(AccessKind::PortRead8, Port, 8));
}

VOID ScriptedHardware::PortWrite8(UINT16 Port, UINT8 Value) {
  Write(AccessKind::PortWrite8, Port, 8, Value);
}

UINT32 ScriptedHardware::PortRead32(UINT16 Port) {
  return Read(AccessKind::PortRead32, Port, 32);
}

UINT32 ScriptedHardware::MmioRead(UINTN Address, UINT32 Width) {
  return Read(AccessKind::MmioRead, Address, Width);
}

VOID ScriptedHardware::MmioWrite(UINTN Address, UINT32 Width, UINT32 Value) {
  Write(AccessKind::MmioWrite, Address, Width, Value);
}

UINT64 ScriptedHardware::ReadTsc() {
  TscReads++;
  // Time moves before the value is returned, so the very first reading already includes one step.
  Tsc += TscReadStep;
  return Tsc;
}

VOID ScriptedHardware::Pause() {
  Pauses++;
  Tsc += TscPauseStep;
}

}  // namespace kbolt::test
