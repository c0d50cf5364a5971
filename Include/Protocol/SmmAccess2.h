/*
 * Describes the interface that opens, closes and locks SMRAM and reports its regions. The provider
 * fills the table, so callers depend on its exact layout.
 */
#pragma once

#include "Pi/PiSmmCis.h"

inline constexpr EFI_GUID gEfiSmmAccess2ProtocolGuid = {
    0xc2702b74, 0x800c, 0x4131, {0x87, 0x46, 0x8f, 0xb5, 0xb8, 0x9c, 0xe4, 0xac}};

struct EFI_SMM_ACCESS2_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_SMM_OPEN2)(EFI_SMM_ACCESS2_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_SMM_CLOSE2)(EFI_SMM_ACCESS2_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_SMM_LOCK2)(EFI_SMM_ACCESS2_PROTOCOL *This);
/* *SmramMapSize is in bytes, not descriptors. When the map is too small the call stores the size
   needed, so a caller can ask once for the size and again for the data. */
typedef EFI_STATUS(EFIAPI *EFI_SMM_CAPABILITIES2)(const EFI_SMM_ACCESS2_PROTOCOL *This,
                                                  UINTN *SmramMapSize,
                                                  EFI_SMRAM_DESCRIPTOR *SmramMap);

struct EFI_SMM_ACCESS2_PROTOCOL {
  EFI_SMM_OPEN2 Open;
  EFI_SMM_CLOSE2 Close;
  EFI_SMM_LOCK2 Lock;
  EFI_SMM_CAPABILITIES2 GetCapabilities;
  BOOLEAN LockState;
  BOOLEAN OpenState;
};
/* The two one-byte flags share the fifth pointer-sized slot: 4 * 8 + 2 = 34 bytes, padded to 40
   with 8-byte pointers. */
static_assert(sizeof(EFI_SMM_ACCESS2_PROTOCOL) == 5 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMM_ACCESS2_PROTOCOL, GetCapabilities) == 3 * sizeof(UINTN));
