#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gChipsetTopologyHobGuid = {
    0x69247df8, 0x1ecf, 0x4b11, {0xba, 0xb4, 0x28, 0x5a, 0x77, 0xaf, 0x61, 0x11}};

inline constexpr UINTN CHIPSET_INSTANCE_COUNT = 4;
inline constexpr UINT8 CHIPSET_TOPOLOGY_REVISION = 1;
inline constexpr UINT8 CHIPSET_INSTANCE_PRESENT = 1;

// The data of the topology GUID HOB. Only the revision, the present flags, the segments and
// the buses are read; the rest belongs to the producer.
struct CHIPSET_TOPOLOGY_INFO {
  UINT8 Revision;
  UINT8 Present[CHIPSET_INSTANCE_COUNT];
  UINT8 ProducerOwned0[4];
  UINT8 Segment[CHIPSET_INSTANCE_COUNT];
  UINT8 Bus[CHIPSET_INSTANCE_COUNT];
  UINT8 ProducerOwned1[135];
};
static_assert(sizeof(CHIPSET_TOPOLOGY_INFO) == 152);
static_assert(OFFSET_OF(CHIPSET_TOPOLOGY_INFO, Segment) == 9);
static_assert(OFFSET_OF(CHIPSET_TOPOLOGY_INFO, Bus) == 13);
