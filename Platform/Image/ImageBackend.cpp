// The image backend: the instructions themselves.
#include "Platform/Backend.h"

UINT8 PlatformPortRead8(UINT16 Port) {
  UINT8 Value;
  // The port goes in DX, or in the instruction itself when it is a constant below 256; the byte
  // comes back in AL.
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

VOID PlatformPortWrite8(UINT16 Port, UINT8 Value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}

UINT32 PlatformPortRead32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

// The empty asm statements with a memory clobber fence each access, so that the compiler
// neither merges it with its neighbours nor moves it across them.
template <typename T>
static T ReadVolatile(UINTN Address) {
  __asm__ __volatile__("" ::: "memory");
  const T Value = *reinterpret_cast<volatile T *>(Address);
  __asm__ __volatile__("" ::: "memory");
  return Value;
}

template <typename T>
static VOID WriteVolatile(UINTN Address, T Value) {
  // These barriers bind only the compiler and emit no fence instruction, so the order the device
  // sees depends on the processor and the memory type of the mapping.
  __asm__ __volatile__("" ::: "memory");
  *reinterpret_cast<volatile T *>(Address) = Value;
  __asm__ __volatile__("" ::: "memory");
}

UINT8 PlatformMmioRead8(UINTN Address) {
  return ReadVolatile<UINT8>(Address);
}
UINT16 PlatformMmioRead16(UINTN Address) {
  return ReadVolatile<UINT16>(Address);
}
UINT32 PlatformMmioRead32(UINTN Address) {
  return ReadVolatile<UINT32>(Address);
}
VOID PlatformMmioWrite8(UINTN Address, UINT8 Value) {
  WriteVolatile<UINT8>(Address, Value);
}
VOID PlatformMmioWrite16(UINTN Address, UINT16 Value) {
  WriteVolatile<UINT16>(Address, Value);
}

UINT64 PlatformReadTsc() {
  UINT32 Low;
  UINT32 High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  // RDTSC splits the counter over EDX:EAX in 64-bit mode too: High 1 and Low 5 join to
  // 0x100000005.
  return (static_cast<UINT64>(High) << 32) | Low;
}

VOID PlatformPause() {
  // The clobber makes the compiler reload memory after each pause, so a loop polling ordinary
  // memory sees changes.
  __asm__ __volatile__("pause" ::: "memory");
}

VOID PlatformBreakpoint() {
  __asm__ __volatile__("int3" ::: "memory");
}
