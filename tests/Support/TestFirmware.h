// The smallest firmware the diagnostics and start-up libraries run against, for the unit
// tests and the fuzz targets alike: an SMM services table whose pool hands out host blocks
// of exactly the size asked (so an overrun of any block is an AddressSanitizer finding),
// SMM and runtime status-code listeners that copy each record while the report runs, SMM
// and runtime variable reads over one store, boot services that locate the runtime
// listener, and a HOB list. Every answer a test may want to vary is a knob.
//
// The stand-ins are EFIAPI functions without a context: they act on the TestFirmware
// constructed last. Misuse by the caller (a block freed twice, a wrong pool type, a
// Registration passed, ...) goes to OnMisuse: the unit tests fail there, the fuzz targets
// report a finding.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Pi/PiSmmCis.h"
#include "Pi/PiStatusCode.h"
#include "Protocol/SmmStatusCode.h"
#include "Protocol/SmmVariable.h"
#include "Protocol/StatusCode.h"
#include "Uefi/UefiTables.h"

namespace kbolt::test {

// One report as a listener saw it, copied during the call.
struct CapturedReport {
  bool ViaSmm = false;
  const void *This = nullptr;
  EFI_STATUS_CODE_TYPE Type = 0;
  EFI_STATUS_CODE_VALUE Value = 0;
  UINT32 Instance = 0;
  EFI_GUID CallerId = {};
  const void *RecordAddress = nullptr;
  std::vector<UINT8> Record;  // header and data

  // Decoded from an assertion record.
  bool IsAssertion = false;
  UINT32 Line = 0;
  std::string File;
  std::string Expression;

  // Decoded from a message record. Format, Arguments (the 8-byte slots the format consumed)
  // and Message are read only while the firmware follows message arguments.
  bool IsMessage = false;
  UINT32 Level = 0;
  const CHAR8 *Format = nullptr;
  std::vector<UINT64> Arguments;
  std::string Message;

  std::vector<UINT8> Data() const { return {Record.begin() + 20, Record.end()}; }
};

struct StoredVariable {
  std::u16string Name;
  EFI_GUID Vendor;
  std::vector<UINT8> Data;
  EFI_STATUS ForcedStatus = EFI_SUCCESS;  // an error the store answers instead of reading
};

struct FirmwareKnobs {
  // Tables installed in the driver's pointers by Install.
  bool SmmServices = true;  // gSmst
  bool BootServices = true;
  bool RuntimeServices = true;
  // One SMRAM range that holds every pool block, so the driver gives each back to the SMM
  // pool; without it the range list is unknown, as early in the start-up.
  bool DescribeSmram = false;

  bool SmmStatusCode = true;
  int SmmStatusCodeMissingLookups = 0;  // that many SMM status code lookups fail first
  bool RuntimeStatusCode = true;
  bool SmmVariable = true;
  bool SmmVariableLookupAnswersNull = false;  // EFI_SUCCESS with no instance
  bool RuntimeGetVariable = true;
  EFI_STATUS ListenerStatus = EFI_SUCCESS;
  // Each block is a host allocation of exactly the size asked; otherwise the size is
  // rounded up to 8 bytes, as firmware pools do.
  bool ExactSizeAllocations = true;
  std::uint32_t FailAllocation = 0;  // the N-th SMM pool allocation fails; 0: none does
  EFI_STATUS SmmFreeStatus = EFI_SUCCESS;
  bool LocateLeavesGarbage = false;  // a failed lookup leaves a stale pointer behind
};

class TestFirmware {
 public:
  TestFirmware();
  ~TestFirmware();
  TestFirmware(const TestFirmware &) = delete;
  TestFirmware &operator=(const TestFirmware &) = delete;

  // Resets the driver's module state and points its table pointers at this firmware.
  void Install(const FirmwareKnobs &NewKnobs);
  void DetachSmst();

  // --- what the firmware offers
  FirmwareKnobs Knobs;
  std::vector<StoredVariable> Variables;
  void SetVariable(const std::u16string &Name, const EFI_GUID &Vendor, std::vector<UINT8> Bytes);
  void RemoveVariable(const std::u16string &Name, const EFI_GUID &Vendor);
  // Runs inside every variable read, before the store answers.
  std::function<void()> DuringGetVariable;
  // A message record's argument pointer (and format) is followed only while this is set:
  // a fuzz target clears it for records it makes up, whose pointers may be anything.
  bool FollowMessageArguments = true;
  bool EchoMessagesToStderr = false;
  std::function<void(const std::string &What)> OnMisuse;

  // A GUID extension HOB of the given length whose first data dword is Value; then
  // InstallHobList ends the list and points mHobList at it, as the start-up would.
  void AddGuidHob(const EFI_GUID &Name, UINT16 Length, UINT32 Value);
  void InstallHobList();
  // Publishes a list the caller laid out in the configuration table instead.
  void SetHobList(void *HobList);

  // --- what happened
  std::uint32_t SmmAllocations = 0;
  std::vector<size_t> SmmAllocationSizes;
  int SmmFrees = 0;
  int BootFrees = 0;
  size_t LiveBlocks() const { return Live_.size(); }
  int SmmStatusCodeLookups = 0;
  int RuntimeStatusCodeLookups = 0;
  int SmmVariableLookups = 0;
  int SmmGetVariableCalls = 0;
  int RuntimeGetVariableCalls = 0;
  std::vector<CapturedReport> Reports;
  std::vector<CapturedReport> Assertions() const;
  std::vector<CapturedReport> Messages() const;
  std::vector<std::string> Misuses;

  // --- the tables, reachable for tests that take pieces away
  EFI_SMM_SYSTEM_TABLE2 Smst = {};
  EFI_BOOT_SERVICES Boot = {};
  EFI_RUNTIME_SERVICES Runtime = {};
  EFI_SYSTEM_TABLE System = {};
  EFI_SMM_STATUS_CODE_PROTOCOL SmmStatusCode = {};
  EFI_STATUS_CODE_PROTOCOL RuntimeStatusCode = {};
  EFI_SMM_VARIABLE_PROTOCOL SmmVariable = {};

  // Called by the EFIAPI stand-ins.
  void Misuse(const std::string &What);
  EFI_STATUS AllocateSmm(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  EFI_STATUS Free(VOID *Buffer, bool Smm);
  EFI_STATUS LocateSmm(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  EFI_STATUS LocateBoot(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  EFI_STATUS GetVariable(bool ViaSmm, const CHAR16 *Name, const EFI_GUID *Vendor,
                         UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  EFI_STATUS Listen(bool ViaSmm, const void *This, EFI_STATUS_CODE_TYPE Type,
                    EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                    const EFI_STATUS_CODE_DATA *Record);

 private:
  std::set<void *> Live_;
  EFI_SMRAM_DESCRIPTOR Smram_ = {};
  EFI_CONFIGURATION_TABLE Configuration_ = {};
  std::vector<UINT64> HobStorage_;
  size_t HobUsed_ = 0;
};

}  // namespace kbolt::test
