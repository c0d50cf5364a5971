// Basic firmware types. Driver code is freestanding: nothing here comes from a standard
// library header, so the same definitions serve the host build and the UEFI image.
#pragma once

typedef unsigned char UINT8;
typedef signed char INT8;
typedef unsigned short UINT16;
typedef short INT16;
typedef unsigned int UINT32;
typedef int INT32;
typedef unsigned long long UINT64;
typedef long long INT64;
typedef unsigned char BOOLEAN;
typedef char CHAR8;
typedef unsigned short CHAR16;
typedef void VOID;

// The one place that knows the target: the native word and the calling convention of the
// firmware interfaces. Everything else is written in terms of UINTN and EFIAPI.
#if defined(__x86_64__)
typedef UINT64 UINTN;
typedef INT64 INTN;
// x64 firmware interfaces use the Microsoft x64 calling convention, in both builds, so
// records of entry points built by the host platform and by real firmware interoperate.
#define EFIAPI __attribute__((ms_abi))
// Variable arguments of EFIAPI functions follow the Microsoft x64 convention: consecutive
// 8-byte slots, which is what a debug message record points its listener at.
typedef __builtin_ms_va_list VA_LIST;
#define VA_START(Marker, Parameter) __builtin_ms_va_start(Marker, Parameter)
#define VA_END(Marker) __builtin_ms_va_end(Marker)
#elif defined(__i386__)
typedef UINT32 UINTN;
typedef INT32 INTN;
// IA32 firmware interfaces use the C calling convention: arguments on the stack, the
// caller pops them.
#define EFIAPI __attribute__((cdecl))
// Variable arguments are a plain pointer into consecutive 4-byte stack slots (a UINT64
// takes two).
typedef __builtin_va_list VA_LIST;
#define VA_START(Marker, Parameter) __builtin_va_start(Marker, Parameter)
#define VA_END(Marker) __builtin_va_end(Marker)
#else
#error "KestrelBolt builds for x64 and IA32 only"
#endif
#define VA_ARG(Marker, Type) __builtin_va_arg(Marker, Type)

static_assert(sizeof(UINT8) == 1 && sizeof(UINT16) == 2 && sizeof(UINT32) == 4);
// UINT64 is naturally aligned in every firmware structure, on IA32 too: a 32-bit host
// build needs -malign-double, or its structures would not be the firmware's.
static_assert(sizeof(UINT64) == 8);
static_assert(alignof(UINT64) == 8, "build IA32 with -malign-double");
static_assert(sizeof(UINTN) == sizeof(void *));
static_assert(sizeof(CHAR16) == 2, "build with -fshort-wchar so L\"\" strings are UTF-16");

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

// A packed argument list; never produced by this driver, carried for the record layout.
typedef UINTN *BASE_LIST;

#define OFFSET_OF(Type, Field) __builtin_offsetof(Type, Field)
#define ARRAY_SIZE(Array) (sizeof(Array) / sizeof((Array)[0]))
