// Fuzzes the HOB list the driver walks before SMM is set up: GUID HOBs named for the chipset
// topology and for the debug level, of any length (shorter than their data, longer, not a
// multiple of 8, zero), other HOBs, lists with and without a hand-off HOB and an end HOB.
// The list sits in an exact-size allocation, so a read past it is an AddressSanitizer
// finding. For well-formed lists the topology copy, the debug level and the instance
// lookups are compared with what the first HOB of each name calls for.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Guid/ChipsetTopology.h"
#include "Guid/DebugMessageConfig.h"
#include "Library/DebugMessageLevel/DebugLevelState.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Pi/PiHob.h"
#include "Platform/Host/HostModuleState.h"
#include "Platform/MemoryLib.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusAccessState.h"
#include "tests/Support/Finding.h"
#include "tests/Support/TestFirmware.h"

namespace kbolt::fuzz {
namespace {

struct HobSpec {
  uint16_t Type;
  uint16_t Length;            // what the header claims
  std::vector<uint8_t> Body;  // what follows the 8-byte header in memory
};

constexpr uint16_t kGuidHobHeader = 24;
constexpr size_t kTopologySize = sizeof(CHIPSET_TOPOLOGY_INFO);

EFI_GUID DrawName(FuzzedDataProvider &In) {
  switch (In.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return gChipsetTopologyHobGuid;
    case 1:
      return gDebugMessageConfigGuid;
    case 2: {
      EFI_GUID Near = gChipsetTopologyHobGuid;  // differs in one byte only
      Near.Data4[7] ^= 1;
      return Near;
    }
    default: {
      EFI_GUID Any;
      In.ConsumeData(&Any, sizeof(Any));
      return Any;
    }
  }
}

HobSpec DrawHob(FuzzedDataProvider &In, bool WellFormed) {
  HobSpec Hob;
  const uint8_t Kind = In.ConsumeIntegralInRange<uint8_t>(0, 7);
  Hob.Type = Kind < 5
                 ? EFI_HOB_TYPE_GUID_EXTENSION
                 : (Kind == 5 ? EFI_HOB_TYPE_RESOURCE_DESCRIPTOR : In.ConsumeIntegral<uint16_t>());
  if (Hob.Type == EFI_HOB_TYPE_END_OF_HOB_LIST) {
    Hob.Type = EFI_HOB_TYPE_UNUSED;
  }
  // Data sizes around the two that matter: the 8-byte debug level and the 152-byte table.
  size_t DataSize;
  switch (In.ConsumeIntegralInRange(0, 4)) {
    case 0:
      DataSize = In.ConsumeIntegralInRange<size_t>(0, 16);
      break;
    case 1:
      DataSize = In.ConsumeIntegralInRange<size_t>(kTopologySize - 4, kTopologySize + 4);
      break;
    default:
      DataSize = In.ConsumeIntegralInRange<size_t>(0, 300);
      break;
  }
  if (Hob.Type == EFI_HOB_TYPE_GUID_EXTENSION) {
    const EFI_GUID Name = DrawName(In);
    const auto *NameBytes = reinterpret_cast<const uint8_t *>(&Name);
    Hob.Body.assign(NameBytes, NameBytes + sizeof(Name));
  }
  std::vector<uint8_t> Data = In.ConsumeBytes<uint8_t>(DataSize);
  Data.resize(DataSize, 0);
  if (!Data.empty() && In.ConsumeBool()) {
    Data[0] = CHIPSET_TOPOLOGY_REVISION;  // the revision byte of a topology table
  }
  Hob.Body.insert(Hob.Body.end(), Data.begin(), Data.end());
  if (WellFormed) {
    // Producers keep every HOB a multiple of 8 bytes long.
    Hob.Body.resize((Hob.Body.size() + 7) / 8 * 8, 0);
  }
  const size_t Natural = sizeof(EFI_HOB_GENERIC_HEADER) + Hob.Body.size();
  Hob.Length = WellFormed ? static_cast<uint16_t>(Natural) : In.ConsumeIntegral<uint16_t>();
  if (WellFormed && In.ConsumeIntegralInRange(0, 7) == 0) {
    // A GUID HOB that claims less than its header and name: it carries no name to compare.
    Hob.Body.resize(In.ConsumeIntegralInRange<size_t>(0, 1) * 8);
    Hob.Length = static_cast<uint16_t>(sizeof(EFI_HOB_GENERIC_HEADER) + Hob.Body.size());
  }
  return Hob;
}

void Put(std::vector<uint8_t> &List, const void *Bytes, size_t Size) {
  const auto *From = static_cast<const uint8_t *>(Bytes);
  List.insert(List.end(), From, From + Size);
}

struct FirstOfName {
  std::optional<size_t> Topology;  // index into the HOB list
  std::optional<size_t> DebugLevel;
};

FirstOfName FindFirst(const std::vector<HobSpec> &Hobs) {
  FirstOfName First;
  for (size_t Index = 0; Index < Hobs.size(); Index++) {
    const HobSpec &Hob = Hobs[Index];
    if (Hob.Type != EFI_HOB_TYPE_GUID_EXTENSION || Hob.Length < kGuidHobHeader) {
      continue;
    }
    EFI_GUID Name;
    std::memcpy(&Name, Hob.Body.data(), sizeof(Name));
    if (!First.Topology && CompareGuid(&Name, &gChipsetTopologyHobGuid)) {
      First.Topology = Index;
    }
    if (!First.DebugLevel && CompareGuid(&Name, &gDebugMessageConfigGuid)) {
      First.DebugLevel = Index;
    }
  }
  return First;
}

// The provider used for the instance lookups: it records the last record it was asked for.
REGISTER_ADDRESS_RECORD gLastRecord;
uint32_t gLookups;
UINT64 EFIAPI GetRegisterAddress(REGISTER_ADDRESS_RECORD *Record) {
  gLastRecord = *Record;
  gLookups++;
  return 0xE0000000;
}
VOID EFIAPI Unused() {
  Finding("an unused register-access operation was called");
}
REGISTER_ACCESS_PROTOCOL gProvider = {Unused, Unused, Unused, GetRegisterAddress};

}  // namespace
}  // namespace kbolt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace kbolt::fuzz;
  FuzzedDataProvider In(Data, Size);
  const bool WellFormed = In.ConsumeBool();
  // Without a well-formed chain only the hand-off HOB bounds the walk.
  const bool Handoff = !WellFormed || In.ConsumeBool();
  const bool EndHob = WellFormed || In.ConsumeBool();
  std::vector<HobSpec> Hobs;
  const size_t Count = In.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t Index = 0; Index < Count; Index++) {
    Hobs.push_back(DrawHob(In, WellFormed));
  }

  std::vector<uint8_t> List;
  size_t EndOffset = 0;
  if (Handoff) {
    EFI_HOB_HANDOFF_INFO_TABLE Table = {};
    Table.Header.HobType = EFI_HOB_TYPE_HANDOFF;
    Table.Header.HobLength = sizeof(Table);
    Put(List, &Table, sizeof(Table));
  }
  for (const HobSpec &Hob : Hobs) {
    EFI_HOB_GENERIC_HEADER Header = {Hob.Type, Hob.Length, 0};
    Put(List, &Header, sizeof(Header));
    Put(List, Hob.Body.data(), Hob.Body.size());
  }
  if (EndHob) {
    EFI_HOB_GENERIC_HEADER End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(End), 0};
    Put(List, &End, sizeof(End));
  }
  EndOffset = List.size();
  std::unique_ptr<uint8_t[]> Memory(new uint8_t[List.size()]);
  std::memcpy(Memory.get(), List.data(), List.size());
  if (Handoff) {
    auto *Table = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Memory.get());
    Table->EfiEndOfHobList = reinterpret_cast<uintptr_t>(Memory.get() + EndOffset);
  }

  if (std::getenv("KBOLT_FUZZ_DUMP") != nullptr) {
    std::fprintf(stderr, "well-formed %d hand-off %d end %d, %zu bytes:", WellFormed, Handoff,
                 EndHob, List.size());
    for (const HobSpec &Hob : Hobs) {
      std::fprintf(stderr, " [type 0x%x length %u body %zu]", Hob.Type, Hob.Length,
                   Hob.Body.size());
    }
    std::fprintf(stderr, " at %p\n", static_cast<void *>(Memory.get()));
  }

  kbolt::test::TestFirmware Firmware;
  Firmware.OnMisuse = [](const std::string &What) { Finding(What.c_str()); };
  kbolt::test::FirmwareKnobs Knobs;
  Knobs.SmmServices = false;  // the debug level HOB is read only while gSmst is unknown
  Firmware.SetHobList(List.empty() ? nullptr : Memory.get());
  Firmware.Install(Knobs);

  const UINT32 Level = GetDebugMessageLevel();
  const BOOLEAN LevelFixed = mDebugLevelFixed;
  const EFI_STATUS TopologyStatus = LoadChipsetTopology();

  mRegisterAccess = &gProvider;
  uint8_t Copy[kTopologySize];
  std::memcpy(Copy, &mChipsetTopology, sizeof(Copy));
  for (UINT8 Index = 1; Index < 6; Index++) {
    gLookups = 0;
    const UINT64 Address = GetSmbusConfigAddress(Index);
    const bool Present = Index < 4 && Copy[1 + Index] == CHIPSET_INSTANCE_PRESENT;
    Require((Address != 0) == Present && gLookups == (Present ? 1u : 0u),
            "an instance is found that the topology does not make present, or the reverse");
    if (Present) {
      Require(gLastRecord.Segment == Copy[9 + Index] &&
                  gLastRecord.ConfigurationAddress ==
                      (static_cast<uint32_t>(Copy[13 + Index]) << 20 | 31u << 15 | 4u << 12),
              "an instance's segment or bus is not the one its topology entry gives");
    }
  }

  if (TopologyStatus == EFI_SUCCESS) {
    Require(Copy[0] == CHIPSET_TOPOLOGY_REVISION, "a topology of another revision was taken");
  } else {
    Require(TopologyStatus == EFI_UNSUPPORTED, "the topology step failed with another status");
    for (uint8_t Byte : Copy) {
      Require(Byte == 0, "a refused topology left bytes in the module's copy");
    }
  }
  if (WellFormed) {
    const FirstOfName First = FindFirst(Hobs);
    const bool Usable = First.Topology &&
                        Hobs[*First.Topology].Length >= kGuidHobHeader + kTopologySize &&
                        Hobs[*First.Topology].Body[16] == CHIPSET_TOPOLOGY_REVISION;
    Require((TopologyStatus == EFI_SUCCESS) == Usable,
            "the topology step does not follow the first topology HOB");
    if (Usable) {
      Require(std::memcmp(Copy, &Hobs[*First.Topology].Body[16], kTopologySize) == 0,
              "the topology copy differs from the HOB's table");
    }
    const bool LevelHob = First.DebugLevel && Hobs[*First.DebugLevel].Length == 32;
    Require(LevelFixed == (LevelHob ? TRUE : FALSE),
            "the debug level settled without a 32-byte HOB, or not with one");
    if (LevelHob) {
      UINT32 Expected;
      std::memcpy(&Expected, &Hobs[*First.DebugLevel].Body[16], sizeof(Expected));
      Require(Level == Expected, "the debug level is not the HOB's value");
    } else {
      Require(Level == 0, "the debug level changed without a usable HOB");
    }
  }
  HostResetModuleState();
  return 0;
}
