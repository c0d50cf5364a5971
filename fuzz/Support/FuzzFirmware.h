// The smallest firmware the diagnostics and start-up libraries can run against, with every
// answer a fuzz target may want to vary: an SMM pool of exact-size host allocations (so an
// overrun of any block is an AddressSanitizer finding), the SMM and runtime status-code
// listeners, a variable store, and a configuration table for the HOB list.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Pi/PiSmmCis.h"
#include "Pi/PiStatusCode.h"
#include "Uefi/UefiTables.h"

namespace kbolt::fuzz {

struct CapturedReport {
  bool ThroughSmm = false;
  EFI_STATUS_CODE_TYPE Type = 0;
  EFI_STATUS_CODE_VALUE Value = 0;
  UINT32 Instance = 0;
  EFI_GUID CallerId = {};
  std::vector<uint8_t> Record;  // header and data, as the listener received them
  // For debug messages: the first variable argument, read while the report ran.
  uint64_t FirstArgument = 0;
};

struct StoredVariable {
  std::u16string Name;
  EFI_GUID Vendor;
  std::vector<uint8_t> Data;
  EFI_STATUS ForcedStatus = EFI_SUCCESS;  // an error the store answers instead of reading
};

struct FirmwareKnobs {
  bool SmmServices = true;  // gSmst set
  bool SmmStatusCode = true;
  bool RuntimeStatusCode = true;
  bool BootServices = true;
  bool RuntimeServices = true;
  bool RuntimeGetVariable = true;
  bool SmmVariable = true;
  EFI_STATUS ListenerStatus = EFI_SUCCESS;
  uint32_t FailAllocation = 0;       // the N-th SMM pool allocation fails; 0: none does
  bool LocateLeavesGarbage = false;  // a failed lookup leaves a stale pointer behind
};

class FuzzFirmware {
 public:
  FuzzFirmware();
  ~FuzzFirmware();
  FuzzFirmware(const FuzzFirmware &) = delete;
  FuzzFirmware &operator=(const FuzzFirmware &) = delete;

  // Resets the driver's module state and points its table pointers at this firmware.
  void Install(const FirmwareKnobs &Knobs);
  void SetHobList(void *HobList);

  FirmwareKnobs Knobs;
  std::vector<StoredVariable> Variables;
  std::vector<CapturedReport> Reports;
  uint32_t Allocations = 0;
  std::vector<size_t> AllocationSizes;
  size_t LiveBlocks() const { return Live_.size(); }

  // Entry points, reached through the tables.
  EFI_STATUS AllocateSmm(UINTN Size, VOID **Buffer);
  EFI_STATUS FreeSmm(VOID *Buffer);
  EFI_STATUS LocateSmm(const EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS LocateBoot(const EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS GetVariable(const CHAR16 *Name, const EFI_GUID *Vendor, UINT32 *Attributes,
                         UINTN *DataSize, VOID *Data);
  EFI_STATUS Listen(bool ThroughSmm, EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                    UINT32 Instance, const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);

 private:
  EFI_SYSTEM_TABLE System_ = {};
  EFI_BOOT_SERVICES Boot_ = {};
  EFI_RUNTIME_SERVICES Runtime_ = {};
  EFI_SMM_SYSTEM_TABLE2 Smm_ = {};
  EFI_CONFIGURATION_TABLE Configuration_ = {};
  std::set<void *> Live_;
};

}  // namespace kbolt::fuzz
