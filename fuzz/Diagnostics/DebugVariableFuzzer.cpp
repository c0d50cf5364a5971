// Fuzzes the two variables that set the debug level, "DebugMessageConfig" and "EFIDebug":
// present or absent, of any size from 0 to 40 bytes, any contents, failing reads, through
// the SMM variable protocol or the runtime services or neither. The store copies exactly
// the variable's bytes, so a size the driver claims beyond its buffer is an
// AddressSanitizer finding. The level and whether it settled are compared with the
// mapping written out here from the rules, for the start-up read and for a later read after
// both variables changed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "Guid/DebugMessageConfig.h"
#include "KestrelBoltSettings.h"
#include "Library/DebugMessageLevel/DebugLevelState.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Platform/Host/HostModuleState.h"
#include "tests/Support/Finding.h"
#include "tests/Support/TestFirmware.h"

namespace kbolt::fuzz {
namespace {

constexpr uint32_t kCategoryBits[17] = {0x00000001, 0x00000002, 0x00000004, 0x00000008, 0x00000040,
                                        0x00000080, 0x00000100, 0x00000400, 0x00001000, 0x00004000,
                                        0x00010000, 0x00020000, 0x00080000, 0x00100000, 0x00200000,
                                        0x00400000, 0x80000000};

uint32_t Map(const std::vector<uint8_t> &Variable) {
  uint8_t Config[24] = {};
  std::copy_n(Variable.begin(), std::min<size_t>(Variable.size(), 24), Config);
  if (Config[4] != 0) {
    uint32_t Level = 0;
    for (size_t Byte = 5; Byte <= 21; Byte++) {
      if (Config[Byte] != 0) {
        Level |= kCategoryBits[Byte - 5];
      }
    }
    return Level;
  }
  switch (Config[0]) {
    case 0:
    case 255:
      return DEFAULT_DEBUG_LEVEL;
    case 1:
      return 0x00000040;
    case 2:
      return 0x80000000;
    case 3:
      return 0x00000002;
    case 4:
      return 0xFFFFFFCF;
    default:
      return 0;
  }
}

struct Variable {
  bool Present = false;
  EFI_STATUS Forced = EFI_SUCCESS;
  std::vector<uint8_t> Data;
};

Variable DrawVariable(FuzzedDataProvider &In) {
  Variable V;
  V.Present = In.ConsumeIntegralInRange(0, 3) != 0;
  V.Forced = In.ConsumeIntegralInRange(0, 7) == 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  V.Data = In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange(0, 40));
  return V;
}

// The value a read with a buffer of Room bytes gives, or nothing when it fails.
std::optional<std::vector<uint8_t>> Read(const Variable &V, size_t Room) {
  if (!V.Present || EFI_ERROR(V.Forced) || V.Data.size() > Room) {
    return std::nullopt;
  }
  return V.Data;
}

void Store(kbolt::test::TestFirmware &Fw, const Variable &Config, const Variable &Debug) {
  Fw.Variables.clear();
  if (Config.Present) {
    Fw.Variables.push_back(
        {u"DebugMessageConfig", gDebugMessageConfigGuid, Config.Data, Config.Forced});
  }
  if (Debug.Present) {
    Fw.Variables.push_back({u"EFIDebug", gEfiDebugVariableGuid, Debug.Data, Debug.Forced});
  }
}

struct Level {
  uint32_t Value;
  bool Fixed;
};

// One unsettled read: the base from "DebugMessageConfig" or the default, then the bits
// "EFIDebug" may add, when either store can be reached at all.
Level Expected(const kbolt::test::FirmwareKnobs &K, const Variable &Config, const Variable &Debug,
               uint32_t Before) {
  const bool Runtime = K.RuntimeServices && K.RuntimeGetVariable;
  const bool Reachable = K.SmmVariable || Runtime;
  const auto ConfigRead = Reachable ? Read(Config, 24) : std::nullopt;
  const uint32_t Base = ConfigRead ? Map(*ConfigRead) : DEFAULT_DEBUG_LEVEL;
  if (!Reachable) {
    return {Before, false};
  }
  const auto DebugRead = Read(Debug, 8);
  uint32_t Value = Base;
  if (DebugRead) {
    uint8_t Bytes[8] = {};
    std::copy(DebugRead->begin(), DebugRead->end(), Bytes);
    uint32_t Extra;
    std::memcpy(&Extra, Bytes, 4);
    Value |= Extra & 0x7F800000;
  }
  return {Value, ConfigRead.has_value()};
}

}  // namespace
}  // namespace kbolt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace kbolt::fuzz;
  FuzzedDataProvider In(Data, Size);
  kbolt::test::FirmwareKnobs Knobs;
  Knobs.SmmVariable = In.ConsumeBool();
  Knobs.RuntimeServices = In.ConsumeBool();
  Knobs.RuntimeGetVariable = In.ConsumeBool();
  Knobs.LocateLeavesGarbage = In.ConsumeBool();
  Knobs.SmmStatusCode = false;
  Knobs.RuntimeStatusCode = false;
  const Variable Config = DrawVariable(In);
  const Variable Debug = DrawVariable(In);
  const Variable LaterConfig = DrawVariable(In);
  const Variable LaterDebug = DrawVariable(In);

  kbolt::test::TestFirmware Firmware;
  Firmware.OnMisuse = [](const std::string &What) { Finding(What.c_str()); };
  Firmware.Install(Knobs);
  Store(Firmware, Config, Debug);
  InitDebugMessageLevel();
  const Level First = Expected(Knobs, Config, Debug, DEFAULT_DEBUG_LEVEL);
  Require(mDebugLevel == First.Value, "the start-up debug level is not what the variables give");
  Require((mDebugLevelFixed == TRUE) == First.Fixed,
          "the level settled without a read of DebugMessageConfig, or not after one");

  // A settled level never changes; an unsettled one is read again from the new variables.
  Store(Firmware, LaterConfig, LaterDebug);
  const UINT32 Again = GetDebugMessageLevel();
  const Level Second = First.Fixed ? First : Expected(Knobs, LaterConfig, LaterDebug, First.Value);
  Require(Again == Second.Value && mDebugLevel == Second.Value,
          "a later read gave another level than the variables call for");
  Require((mDebugLevelFixed == TRUE) == (First.Fixed || Second.Fixed),
          "the settled flag is wrong after a later read");
  Require(Firmware.LiveBlocks() == 0, "reading the level left pool allocated");
  HostResetModuleState();
  return 0;
}
