#include <csetjmp>
#include <csignal>

#include "Platform/Backend.h"
#include "Platform/BaseLib.h"
#include "Platform/Host/HostHardware.h"

static_assert(alignof(std::jmp_buf) <= alignof(BASE_LIBRARY_JUMP_BUFFER));

// Hardware is per process, like the machine the driver would run on: not module state.
static HostHardware *gHostHardware;

VOID HostAttachHardware(HostHardware *Hardware) {
  gHostHardware = Hardware;
}
HostHardware *HostAttachedHardware() {
  return gHostHardware;
}

UINT8 PlatformPortRead8(UINT16 Port) {
  return gHostHardware != nullptr ? gHostHardware->PortRead8(Port) : 0xFF;
}

VOID PlatformPortWrite8(UINT16 Port, UINT8 Value) {
  if (gHostHardware != nullptr) {
    gHostHardware->PortWrite8(Port, Value);
  }
}

UINT32 PlatformPortRead32(UINT16 Port) {
  return gHostHardware != nullptr ? gHostHardware->PortRead32(Port) : 0xFFFFFFFF;
}

UINT8 PlatformMmioRead8(UINTN Address) {
  return gHostHardware != nullptr ? static_cast<UINT8>(gHostHardware->MmioRead(Address, 8)) : 0xFF;
}

UINT16 PlatformMmioRead16(UINTN Address) {
  return gHostHardware != nullptr ? static_cast<UINT16>(gHostHardware->MmioRead(Address, 16))
                                  : 0xFFFF;
}

UINT32 PlatformMmioRead32(UINTN Address) {
  return gHostHardware != nullptr ? gHostHardware->MmioRead(Address, 32) : 0xFFFFFFFF;
}

VOID PlatformMmioWrite8(UINTN Address, UINT8 Value) {
  if (gHostHardware != nullptr) {
    gHostHardware->MmioWrite(Address, 8, Value);
  }
}

VOID PlatformMmioWrite16(UINTN Address, UINT16 Value) {
  if (gHostHardware != nullptr) {
    gHostHardware->MmioWrite(Address, 16, Value);
  }
}

UINT64 PlatformReadTsc() {
  return gHostHardware != nullptr ? gHostHardware->ReadTsc() : 0;
}

VOID PlatformPause() {
  if (gHostHardware != nullptr) {
    gHostHardware->Pause();
  }
}

// The host process takes the trap as SIGTRAP: a debugger attached to it stops there.
VOID PlatformBreakpoint() {
  std::raise(SIGTRAP);
}

// SetJump (SetJump.S, Ia32/SetJump.S) records the caller's context with _setjmp and keeps the
// jump's value at this slot of the buffer, since longjmp's int would cut it to 32 bits; the
// sanitizers know longjmp and unpoison the stack it unwinds.
static constexpr UINTN JUMP_VALUE_SLOT = 0xd0 / sizeof(UINT64);
static_assert(sizeof(std::jmp_buf) <= JUMP_VALUE_SLOT * sizeof(UINT64));
static_assert((JUMP_VALUE_SLOT + 4) * sizeof(UINT64) <= sizeof(BASE_LIBRARY_JUMP_BUFFER));

VOID PlatformLongJump(BASE_LIBRARY_JUMP_BUFFER *JumpBuffer, UINTN Value) {
  JumpBuffer->Storage[JUMP_VALUE_SLOT] = Value;
  std::longjmp(*reinterpret_cast<std::jmp_buf *>(JumpBuffer), 1);
}
