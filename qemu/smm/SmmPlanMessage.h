// The message between the boot application and the SMI test client, carried in the data
// part of an EFI_SMM_COMMUNICATE_HEADER whose HeaderGuid names the client's handler.
//
// Request: Signature, TextLength and one plan line (no newline) in Text.
// Reply, written over the request: Signature, Result, TextLength and the call's event
// lines (each ending in a newline). A request the handler refuses gets one "error" event
// naming what was wrong, and SMM_PLAN_REFUSED.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gKboltSmmPlanHandlerGuid = {
    0x6ff6c3b8, 0x787d, 0x42e1, {0xb4, 0x0d, 0xeb, 0x13, 0xa4, 0xda, 0xc6, 0xda}};

inline constexpr EFI_GUID gEfiSmmCommunicationProtocolGuid = {
    0xc68ed8e2, 0x9dc6, 0x4cbd, {0x9d, 0x94, 0xdb, 0x65, 0xac, 0xc5, 0xc3, 0x32}};

struct EFI_SMM_COMMUNICATE_HEADER {
  EFI_GUID HeaderGuid;
  UINTN MessageLength;
  // the message follows
};
static_assert(sizeof(EFI_SMM_COMMUNICATE_HEADER) == 24);

struct EFI_SMM_COMMUNICATION_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_SMM_COMMUNICATE2)(const EFI_SMM_COMMUNICATION_PROTOCOL *This,
                                                 VOID *CommBuffer, UINTN *CommSize);
struct EFI_SMM_COMMUNICATION_PROTOCOL {
  EFI_SMM_COMMUNICATE2 Communicate;
};

inline constexpr UINT32 SMM_PLAN_SIGNATURE = 0x4C50424B;  // "KBPL"
inline constexpr UINT32 SMM_PLAN_RAN = 0;
inline constexpr UINT32 SMM_PLAN_REFUSED = 1;
inline constexpr UINT32 SMM_PLAN_NO_REPLY = 0xFFFFFFFF;

struct SMM_PLAN_MESSAGE_HEADER {
  UINT32 Signature;
  UINT32 Result;
  UINT32 TextLength;
  UINT32 Reserved;
};
static_assert(sizeof(SMM_PLAN_MESSAGE_HEADER) == 16);

// Room for the longest reply: an execute event with a 1024-byte buffer and an overrun
// event after it.
inline constexpr UINTN SMM_PLAN_TEXT_LIMIT = 16384;
inline constexpr UINTN SMM_PLAN_MESSAGE_LIMIT =
    sizeof(SMM_PLAN_MESSAGE_HEADER) + SMM_PLAN_TEXT_LIMIT;
