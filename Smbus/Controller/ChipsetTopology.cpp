#include "DebugLib.h"
#include "Platform/HobLib.h"
#include "Platform/MemoryLib.h"
#include "Platform/ModuleState.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusAccessState.h"

MODULE_STATE CHIPSET_TOPOLOGY_INFO mChipsetTopology;

// A HOB too short to hold the whole table is as unusable as one of another revision:
// copying from it would read past its end.
static constexpr UINTN CHIPSET_TOPOLOGY_HOB_MIN_LENGTH =
    sizeof(EFI_HOB_GUID_TYPE) + sizeof(CHIPSET_TOPOLOGY_INFO);

EFI_STATUS GetChipsetTopology(CHIPSET_TOPOLOGY_INFO **Topology) {
  ASSERT_NOT_NULL(Topology);
  if (Topology == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *GuidHob = GetFirstGuidHob(&gChipsetTopologyHobGuid);
  ASSERT_NOT_NULL(GuidHob);
  if (GuidHob == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto *Data = static_cast<CHIPSET_TOPOLOGY_INFO *>(GetGuidHobData(GuidHob));
  // The length is checked first so that the revision byte is never read past a short HOB.
  if (GetHobLength(GuidHob) >= CHIPSET_TOPOLOGY_HOB_MIN_LENGTH &&
      Data->Revision == CHIPSET_TOPOLOGY_REVISION) {
    *Topology = Data;
    return EFI_SUCCESS;
  }
  ASSERT_UNREACHABLE();
  return EFI_INCOMPATIBLE_VERSION;
}

EFI_STATUS LoadChipsetTopology() {
  CHIPSET_TOPOLOGY_INFO *Topology = nullptr;
  const EFI_STATUS Status = GetChipsetTopology(&Topology);
  if (EFI_ERROR(Status)) {
    ASSERT_UNREACHABLE();
    return EFI_UNSUPPORTED;
  }
  // The HOB lies outside SMRAM: only the copy is read from now on.
  CopyMem(&mChipsetTopology, Topology, sizeof(mChipsetTopology));
  return EFI_SUCCESS;
}

BOOLEAN TopologyLoaded() {
  return mChipsetTopology.Revision == CHIPSET_TOPOLOGY_REVISION ? TRUE : FALSE;
}
