// The EFIAPI entry points of the firmware stand-ins, one part per services table. Each
// records the call, then acts on the current Firmware. For the stand-ins' own files only.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Firmware/Names.h"

namespace kbolt::fw {

struct FirmwareServices {
  struct Smm;       // SmmServices.cpp: the SMM services table
  struct SmmCore;   // SmmCoreProtocols.cpp: SMM base and access
  struct Boot;      // BootServices.cpp: the boot services table
  struct Runtime;   // RuntimeServices.cpp: runtime services and the SMM variable protocol
  struct Platform;  // PlatformProtocols.cpp: status-code listeners, register access
  struct Pei;       // PeiServices.cpp: the PEI services table

  // The Firmware the stand-ins act on; a call with none active ends the process.
  static Firmware &Fw();
  static std::string ProtocolName(const EFI_GUID *guid);
  // Records a call of a member the driver has no business calling, answered EFI_UNSUPPORTED.
  static void Unexpected(const char *name);
  // Records the call's status and answers it.
  static EFI_STATUS Done(std::size_t index, EFI_STATUS status);

  static void InstallSmm(Firmware &fw);
  static void InstallSmmCore(Firmware &fw);
  static void InstallBoot(Firmware &fw);
  static void InstallRuntime(Firmware &fw);
  static void InstallPlatform(Firmware &fw);
  static void InstallPei(Firmware &fw);
};

// A member name usable as a template argument.
template <std::size_t N>
struct MemberName {
  constexpr MemberName(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; i++) {
      value[i] = text[i];
    }
  }
  char value[N];
};

// Every member the driver has no business calling gets one of these, of its own exact
// type: the call is recorded as a fault and answered EFI_UNSUPPORTED.
template <typename Member, MemberName Name>
struct UnexpectedService;

template <typename R, typename... A, MemberName Name>
struct UnexpectedService<R(EFIAPI *)(A...), Name> {
  static R EFIAPI Call(A...) {
    FirmwareServices::Unexpected(Name.value);
    if constexpr (!std::is_void_v<R>) {
      return static_cast<R>(EFI_UNSUPPORTED);
    }
  }
};

template <typename R, typename... A, MemberName Name>
struct UnexpectedService<R(EFIAPI *)(A..., ...), Name> {
  static R EFIAPI Call(A..., ...) {
    FirmwareServices::Unexpected(Name.value);
    return static_cast<R>(EFI_UNSUPPORTED);
  }
};

#define KBOLT_UNEXPECTED(table, prefix, member) \
  (table).member = &UnexpectedService<decltype((table).member), prefix #member>::Call

}  // namespace kbolt::fw
