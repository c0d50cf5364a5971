// Just enough firmware around the diagnostics libraries to watch them work: an SMM services
// table whose pool is a counted arena, SMM and runtime status code listeners that copy each
// record while the report runs, SMM and runtime variable reads over one store, boot
// services that locate the runtime listener, and a HOB list. It installs itself into the
// driver's table pointers on construction and takes them back on destruction.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Pi/PiSmmCis.h"
#include "Protocol/SmmStatusCode.h"
#include "Protocol/SmmVariable.h"
#include "Protocol/StatusCode.h"

namespace kbolt::diagnostics_test {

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

  // Decoded from a message record; Arguments are the 8-byte slots the format consumed.
  bool IsMessage = false;
  UINT32 Level = 0;
  const CHAR8 *Format = nullptr;
  std::vector<UINT64> Arguments;
  std::string Message;

  std::vector<UINT8> Data() const { return {Record.begin() + 20, Record.end()}; }
};

class DiagnosticsFirmware {
 public:
  DiagnosticsFirmware();
  ~DiagnosticsFirmware();
  DiagnosticsFirmware(const DiagnosticsFirmware &) = delete;
  DiagnosticsFirmware &operator=(const DiagnosticsFirmware &) = delete;

  // --- what the firmware offers
  int SmmStatusCodeMissingLookups = 0;  // that many SMM status code lookups fail first
  bool SmmStatusCodePresent = true;
  bool RuntimeStatusCodePresent = true;
  bool SmmVariablePresent = true;
  EFI_STATUS ListenerStatus = EFI_SUCCESS;
  int FailNextAllocations = 0;
  EFI_STATUS SmmFreeStatus = EFI_SUCCESS;
  bool EchoMessagesToStderr = false;
  // Runs inside every variable read, before the store answers.
  std::function<void()> DuringGetVariable;

  void SetVariable(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> Bytes);
  void RemoveVariable(const std::u16string &Name, const EFI_GUID &Guid);
  // A GUID extension HOB of the given length whose first data dword is Value.
  void AddGuidHob(const EFI_GUID &Name, UINT16 Length, UINT32 Value);
  // Ends the list and points mHobList at it.
  void InstallHobList();
  void DetachSmst();

  // --- what happened
  int SmmAllocations = 0;
  int SmmFrees = 0;
  int BootFrees = 0;
  size_t LiveBlocks() const { return Live.size(); }
  int SmmStatusCodeLookups = 0;
  int RuntimeStatusCodeLookups = 0;
  int SmmVariableLookups = 0;
  int SmmGetVariableCalls = 0;
  int RuntimeGetVariableCalls = 0;
  std::vector<CapturedReport> Reports;
  std::vector<CapturedReport> Assertions() const;
  std::vector<CapturedReport> Messages() const;

  // --- the tables, reachable for tests that take pieces away
  EFI_SMM_SYSTEM_TABLE2 Smst = {};
  EFI_BOOT_SERVICES Boot = {};
  EFI_RUNTIME_SERVICES Runtime = {};
  EFI_SYSTEM_TABLE System = {};
  EFI_SMM_STATUS_CODE_PROTOCOL SmmStatusCode = {};
  EFI_STATUS_CODE_PROTOCOL RuntimeStatusCode = {};
  EFI_SMM_VARIABLE_PROTOCOL SmmVariable = {};

  // Called by the EFIAPI stand-ins.
  EFI_STATUS Allocate(UINTN Size, VOID **Buffer);
  EFI_STATUS Free(VOID *Buffer, bool Smm);
  EFI_STATUS LocateSmm(const EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS LocateBoot(const EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS GetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *DataSize, VOID *Data);
  EFI_STATUS Capture(bool ViaSmm, const void *This, EFI_STATUS_CODE_TYPE Type,
                     EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                     const EFI_STATUS_CODE_DATA *Record);

 private:
  std::vector<UINT64> Arena;
  size_t ArenaUsed = 0;
  std::set<const void *> Live;
  EFI_SMRAM_DESCRIPTOR Smram = {};
  std::vector<UINT64> HobStorage;
  size_t HobUsed = 0;
  std::map<std::pair<std::u16string, std::string>, std::vector<UINT8>> Variables;
};

// Every test starts from a driver at its load state, inside a fresh firmware.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<DiagnosticsFirmware> Firmware;
};

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right);
std::string StatusName(EFI_STATUS Status);

}  // namespace kbolt::diagnostics_test
