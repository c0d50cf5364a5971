// Faults the fuzz targets found, each kept as the test that shows it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Guid/ChipsetTopology.h"
#include "Pi/PiHob.h"
#include "Platform/HobLib.h"
#include "tests/Support/TestFirmware.h"

namespace kbolt::sweeps {
namespace {

// hob_list_fuzzer: a HOB whose length is not a multiple of 8 (PI requires one) steps the
// walk to a header at an odd address, which the walk then reads as an
// EFI_HOB_GENERIC_HEADER: undefined behaviour, reported by UndefinedBehaviorSanitizer in the
// sanitizer build. The walk may stop at such a HOB or read the next header byte-wise; it
// may not read it through a misaligned object.
TEST(HobListRegression, HobLengthNotMultipleOfEightMakesWalkReadMisalignedHeader) {
  alignas(8) uint8_t list[56 + 30 + 176 + 8] = {};
  EFI_HOB_HANDOFF_INFO_TABLE handoff = {};
  handoff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(handoff), 0};
  handoff.EfiEndOfHobList = reinterpret_cast<uintptr_t>(list + sizeof(list));
  std::memcpy(list, &handoff, sizeof(handoff));
  EFI_HOB_GENERIC_HEADER odd = {EFI_HOB_TYPE_GUID_EXTENSION, 30, 0};
  std::memcpy(list + 56, &odd, sizeof(odd));
  EFI_HOB_GENERIC_HEADER topology = {EFI_HOB_TYPE_GUID_EXTENSION, 176, 0};
  std::memcpy(list + 86, &topology, sizeof(topology));
  std::memcpy(list + 94, &gChipsetTopologyHobGuid, sizeof(EFI_GUID));
  list[110] = CHIPSET_TOPOLOGY_REVISION;
  EFI_HOB_GENERIC_HEADER end = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0};
  std::memcpy(list + 262, &end, sizeof(end));

  kbolt::test::TestFirmware firmware;
  kbolt::test::FirmwareKnobs knobs;
  knobs.SmmServices = false;
  firmware.SetHobList(list);
  firmware.Install(knobs);
  void *found = GetFirstGuidHob(&gChipsetTopologyHobGuid);
  EXPECT_TRUE(found == nullptr || found == list + 86);
}

}  // namespace
}  // namespace kbolt::sweeps
