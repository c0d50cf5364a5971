// The boot-time status code runtime protocol.
#pragma once

#include "Pi/PiStatusCode.h"

// Names the runtime protocol, distinct from the SMM one, so each must be looked up under its own
// GUID.
inline constexpr EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = {
    0xd2b2b828, 0x0826, 0x48a7, {0xb3, 0xdf, 0x98, 0x3c, 0x00, 0x60, 0x24, 0xf0}};

// Has no This argument: the code type comes first. Data may be NULL when a code carries no extra
// data.
typedef EFI_STATUS(EFIAPI *EFI_REPORT_STATUS_CODE)(EFI_STATUS_CODE_TYPE Type,
                                                   EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                   const EFI_GUID *CallerId,
                                                   EFI_STATUS_CODE_DATA *Data);

// The single member must stay at offset 0, where the provider places its function.
struct EFI_STATUS_CODE_PROTOCOL {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
};
static_assert(sizeof(EFI_STATUS_CODE_PROTOCOL) == sizeof(UINTN));
