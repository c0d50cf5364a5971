#include "DebugLib.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/DebugMessageLevel/DebugVariables.h"
#include "Platform/MemoryLib.h"

namespace {

// Indexed by the preset selector; 255 also means the default, every other value nothing.
[[gnu::aligned(4)]] constexpr UINT32 PRESET_LEVELS[] = {DEFAULT_DEBUG_LEVEL, 0x00000040, 0x80000000,
                                                        0x00000002, 0xFFFFFFCF};
constexpr UINT8 PRESET_DEFAULT_ALIAS = 255;

// The level bit of each category switch, bytes 5 to 21 of the record in order, as its
// position: a quarter of the table's bytes.
constexpr UINT8 CATEGORY_BITS[] = {0, 1, 2, 3, 6, 7, 8, 10, 12, 14, 16, 17, 19, 20, 21, 22, 31};
static_assert(ARRAY_SIZE(CATEGORY_BITS) == sizeof(DEBUG_MESSAGE_CONFIG{}.Category));

}  // namespace

UINT32 MapDebugMessageConfig(const DEBUG_MESSAGE_CONFIG *Config) {
  ASSERT_NOT_NULL(Config);
  if (Config == nullptr) {
    return DEFAULT_DEBUG_LEVEL;
  }
  if (Config->Custom != 0) {
    UINT32 Level = 0;
    for (UINTN Index = 0; Index < ARRAY_SIZE(CATEGORY_BITS); Index++) {
      if (Config->Category[Index] != 0) {
        Level |= 1u << CATEGORY_BITS[Index];
      }
    }
    return Level;
  }
  if (Config->Preset < ARRAY_SIZE(PRESET_LEVELS)) {
    return PRESET_LEVELS[Config->Preset];
  }
  return Config->Preset == PRESET_DEFAULT_ALIAS ? DEFAULT_DEBUG_LEVEL : 0;
}

EFI_STATUS ReadDebugMessageConfig(UINT32 *Level) {
  ASSERT_NOT_NULL(Level);
  if (Level == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A shorter variable leaves the rest of the record zero; a longer one fails to read.
  DEBUG_MESSAGE_CONFIG Config;
  ZeroMem(&Config, sizeof(Config));
  const DEBUG_VARIABLE_READ Read = ReadDebugVariable(
      DEBUG_MESSAGE_CONFIG_NAME.Text, gDebugMessageConfigGuid, sizeof(Config), &Config);
  if (EFI_ERROR(Read.Status)) {
    *Level = DEFAULT_DEBUG_LEVEL;
    return Read.Status;
  }
  *Level = MapDebugMessageConfig(&Config);
  return EFI_SUCCESS;
}
