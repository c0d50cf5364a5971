// The PI names of the EFI_SMBUS_OPERATION values, for the tools and test hosts that print
// them; in the order of the values.
#pragma once

#include "Protocol/SmbusHc.h"

inline constexpr const CHAR8 *EFI_SMBUS_OPERATION_NAMES[] = {
    "EfiSmbusQuickRead", "EfiSmbusQuickWrite", "EfiSmbusReceiveByte", "EfiSmbusSendByte",
    "EfiSmbusReadByte",  "EfiSmbusWriteByte",  "EfiSmbusReadWord",    "EfiSmbusWriteWord",
    "EfiSmbusReadBlock", "EfiSmbusWriteBlock", "EfiSmbusProcessCall", "EfiSmbusBWBRProcessCall",
};
static_assert(sizeof(EFI_SMBUS_OPERATION_NAMES) / sizeof(EFI_SMBUS_OPERATION_NAMES[0]) ==
              EfiSmbusBWBRProcessCall + 1);

// The PI name of an operation value, or NULL outside 0-11.
constexpr const CHAR8 *EfiSmbusOperationNameOf(UINT32 Operation) {
  return Operation <= EfiSmbusBWBRProcessCall ? EFI_SMBUS_OPERATION_NAMES[Operation] : nullptr;
}
