// The platform's register-access protocol: turns a PCI register address record into the
// memory address at which that configuration register can be reached directly.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gRegisterAccessProtocolGuid = {
    0xe3d76bcf, 0xcd68, 0x48fa, {0xa5, 0x5f, 0xd9, 0xe4, 0x9d, 0xfb, 0x38, 0xc4}};

struct REGISTER_ADDRESS_RECORD {
  UINT32 ConfigurationAddress;  // bits 0-11 register, 12-14 function, 15-19 device, 20-27 bus
  UINT32 Segment;               // bits 0-15
  UINT32 Attribute;             // always REGISTER_ADDRESS_ATTRIBUTE
  UINT32 Reserved;
};
static_assert(sizeof(REGISTER_ADDRESS_RECORD) == 16);
static_assert(OFFSET_OF(REGISTER_ADDRESS_RECORD, Attribute) == 8);

inline constexpr UINT32 REGISTER_ADDRESS_ATTRIBUTE = 0x00000200;

typedef UINT64(EFIAPI *REGISTER_ACCESS_GET_REGISTER_ADDRESS)(REGISTER_ADDRESS_RECORD *Record);
// The first three operations belong to the provider; this driver never calls them.
typedef VOID(EFIAPI *REGISTER_ACCESS_UNUSED_OPERATION)();

struct REGISTER_ACCESS_PROTOCOL {
  REGISTER_ACCESS_UNUSED_OPERATION Operation0;
  REGISTER_ACCESS_UNUSED_OPERATION Operation1;
  REGISTER_ACCESS_UNUSED_OPERATION Operation2;
  REGISTER_ACCESS_GET_REGISTER_ADDRESS GetRegisterAddress;
};
static_assert(OFFSET_OF(REGISTER_ACCESS_PROTOCOL, GetRegisterAddress) == 3 * sizeof(UINTN));
