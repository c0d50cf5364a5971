/*
 * Gives SMM code the variable services as a protocol; its members reuse the runtime services'
 * function types, so calls pass no This pointer.
 */
#pragma once

#include "Uefi/UefiTables.h"

inline constexpr EFI_GUID gEfiSmmVariableProtocolGuid = {
    0xed32d533, 0x99e6, 0x4209, {0x9c, 0xc0, 0x2d, 0x72, 0xcd, 0xd9, 0x98, 0xa7}};

struct EFI_SMM_VARIABLE_PROTOCOL {
  EFI_GET_VARIABLE SmmGetVariable;
  EFI_GET_NEXT_VARIABLE_NAME SmmGetNextVariableName;
  EFI_SET_VARIABLE SmmSetVariable;
  EFI_QUERY_VARIABLE_INFO SmmQueryVariableInfo;
};
static_assert(sizeof(EFI_SMM_VARIABLE_PROTOCOL) == 4 * sizeof(UINTN));
