// Fuzzes the reports the driver makes: assertions with file names and expressions of any
// length, debug messages at any level, and status codes with any type, caller id, data type
// and data, against listeners that are present, absent or failing and a pool that fails at
// any allocation. Every record a listener receives is compared byte for byte with the one
// the arguments call for, and every record must be back in the pool once its report ends.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "DebugLib.h"
#include "Guid/StatusCodeDataType.h"
#include "KestrelBoltSettings.h"
#include "Library/DebugMessageLevel/DebugLevelState.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"
#include "Library/SmmReportStatusCodeLib/ReportStatusCodeLib.h"
#include "Platform/Host/HostModuleState.h"
#include "Platform/MemoryLib.h"
#include "tests/Support/Finding.h"
#include "tests/Support/TestFirmware.h"

namespace kbolt::fuzz {
namespace {

constexpr EFI_STATUS_CODE_TYPE kAssertType = 0x90000002;
constexpr EFI_STATUS_CODE_VALUE kAssertValue = 0x03050007;
constexpr size_t kHead = 40;
constexpr size_t kLimit = 200;
constexpr size_t kStatusCodeHeader = 20;

// The assertion record as the fitting rules build it, written from the rules themselves.
std::vector<uint8_t> AssertionRecord(const char *File, uint64_t Line, const char *Expression) {
  const std::string Name = "KestrelBolt";
  size_t P = Name.size() + 3;
  size_t F = std::strlen(File) + 1;
  size_t D = std::strlen(Expression) + 1;
  if (kHead + P + F + D > kLimit) {
    P = 0;
    if (kHead + F + D > kLimit) {
      if (kHead + F < kLimit) {
        D = kLimit - kHead - F;
      } else {
        F = kLimit - kHead - 1;
        D = 1;
      }
    }
  }
  std::vector<uint8_t> Record(kHead, 0);
  const uint32_t Line32 = static_cast<uint32_t>(Line);
  std::memcpy(&Record[20], &Line32, 4);
  if (P != 0) {
    const std::string Prefix = "[" + Name + "] ";
    Record.insert(Record.end(), Prefix.begin(), Prefix.end());
  }
  Record.insert(Record.end(), File, File + F - 1);
  Record.push_back(0);
  Record.insert(Record.end(), Expression, Expression + D - 1);
  Record.push_back(0);
  return Record;
}

std::vector<uint8_t> WithHeader(const std::vector<uint8_t> &Data, const EFI_GUID &Type) {
  std::vector<uint8_t> Record(kStatusCodeHeader);
  const uint16_t HeaderSize = kStatusCodeHeader;
  const uint16_t Size = static_cast<uint16_t>(Data.size());
  std::memcpy(&Record[0], &HeaderSize, 2);
  std::memcpy(&Record[2], &Size, 2);
  std::memcpy(&Record[4], &Type, 16);
  Record.insert(Record.end(), Data.begin(), Data.end());
  return Record;
}

struct Delivery {
  bool Delivered;
  bool ThroughSmm;
  EFI_STATUS Status;
};

// Where a report of an enabled type goes, given the platform and whether its record could
// be allocated.
Delivery Deliver(const kbolt::test::FirmwareKnobs &K, bool Allocated) {
  if (!Allocated) {
    return {false, false, EFI_OUT_OF_RESOURCES};
  }
  if (K.SmmStatusCode) {
    return {true, true, K.ListenerStatus};
  }
  if (K.BootServices && K.RuntimeStatusCode) {
    return {true, false, K.ListenerStatus};
  }
  return {false, false, EFI_UNSUPPORTED};
}

class Run {
 public:
  Run(kbolt::test::TestFirmware &Firmware, FuzzedDataProvider &In) : Fw_(Firmware), In_(In) {}

  // The report made by one action: whether one is due, what it holds, and that the pool is
  // as full afterwards as before.
  void Expect(bool Due, bool Enabled, const std::vector<uint8_t> &Record, EFI_STATUS_CODE_TYPE Type,
              EFI_STATUS_CODE_VALUE Value, const EFI_GUID &CallerId, size_t ReportsBefore,
              uint32_t AllocationsBefore, const EFI_STATUS *Returned) {
    Require(Fw_.LiveBlocks() == 0, "a status-code record was not given back to the pool");
    if (!Due) {
      Require(Fw_.Reports.size() == ReportsBefore, "a report was delivered that was not due");
      Require(Fw_.SmmAllocations == AllocationsBefore, "a report that was not due took pool");
      return;
    }
    if (!Fw_.Knobs.SmmServices) {
      // No pool before the SMM services table is known: the report is dropped quietly.
      Require(Fw_.Reports.size() == ReportsBefore, "a report was delivered without a pool");
      return;
    }
    Require(Fw_.SmmAllocations == AllocationsBefore + 1, "a report did not take exactly one block");
    Require(Fw_.SmmAllocationSizes.back() == Record.size(),
            "a report's block is not the size of its record");
    const bool Allocated = Fw_.SmmAllocations != Fw_.Knobs.FailAllocation;
    Delivery D = Deliver(Fw_.Knobs, Allocated);
    if (Allocated && !Enabled) {
      D = {false, false, EFI_UNSUPPORTED};
    }
    if (Returned != nullptr) {
      Require(*Returned == D.Status, "a report's result is not what its delivery gave");
    }
    Require(Fw_.Reports.size() == ReportsBefore + (D.Delivered ? 1 : 0),
            "a report reached another number of listeners than one");
    if (!D.Delivered) {
      return;
    }
    const kbolt::test::CapturedReport &R = Fw_.Reports.back();
    Require(R.ViaSmm == D.ThroughSmm, "a report went to the wrong listener");
    Require(R.Type == Type && R.Value == Value && R.Instance == 0, "a report's codes are wrong");
    Require(CompareGuid(&R.CallerId, &CallerId), "a report's caller id is wrong");
    Require(R.Record == Record, "a listener received another record than the report built");
  }

  void Assertion() {
    const std::string File = In_.ConsumeRandomLengthString(600);
    const std::string Expression = In_.ConsumeRandomLengthString(600);
    const uint64_t Line = In_.ConsumeIntegral<uint64_t>();
    const size_t Reports = Fw_.Reports.size();
    const uint32_t Allocations = Fw_.SmmAllocations;
    DebugAssert(File.c_str(), Line, Expression.c_str());
    const std::vector<uint8_t> Record = WithHeader(
        AssertionRecord(File.c_str(), Line, Expression.c_str()), gEfiStatusCodeSpecificDataGuid);
    Expect(true, true, Record, kAssertType, kAssertValue, MODULE_FILE_GUID, Reports, Allocations,
           nullptr);
  }

  void Message() {
    const uint64_t Level = In_.ConsumeIntegral<uint64_t>();
    const uint64_t Argument = In_.ConsumeIntegral<uint64_t>();
    static const char kFormat[] = "%x then %a\n";
    const size_t Reports = Fw_.Reports.size();
    const uint32_t Allocations = Fw_.SmmAllocations;
    Fw_.FollowMessageArguments = true;
    PrintDebugMessage(Level, kFormat, Argument, "text");
    Fw_.FollowMessageArguments = false;
    const bool Due = (Level & mDebugLevel) != 0;
    if (!Due) {
      Expect(false, true, {}, 0, 0, MODULE_FILE_GUID, Reports, Allocations, nullptr);
      return;
    }
    std::vector<uint8_t> Data(sizeof(DEBUG_MESSAGE_RECORD), 0);
    const uint32_t Level32 = static_cast<uint32_t>(Level);
    const char *Format = kFormat;
    std::memcpy(&Data[0], &Level32, 4);
    std::memcpy(&Data[8], &Format, 8);
    // The argument address is the caller's stack: compare the rest, then check the address
    // led to the argument while the report ran.
    const std::vector<uint8_t> Record = WithHeader(Data, gDebugMessageDataGuid);
    if (Fw_.Reports.size() == Reports + 1) {
      kbolt::test::CapturedReport &R = Fw_.Reports.back();
      Require(!R.Arguments.empty() && R.Arguments[0] == Argument,
              "a message record does not lead to its arguments");
      Require(R.Record.size() == Record.size(), "a message record has the wrong size");
      std::memset(&R.Record[kStatusCodeHeader + 16], 0, 8);
    }
    Expect(true, true, Record, EFI_DEBUG_CODE, 0x03050000, MODULE_FILE_GUID, Reports, Allocations,
           nullptr);
  }

  void StatusCode() {
    const EFI_STATUS_CODE_TYPE Type = In_.ConsumeIntegral<uint32_t>();
    const EFI_STATUS_CODE_VALUE Value = In_.ConsumeIntegral<uint32_t>();
    EFI_GUID Caller, DataType;
    const bool HasCaller = In_.ConsumeBool();
    const bool HasDataType = In_.ConsumeBool();
    In_.ConsumeData(&Caller, sizeof(Caller));
    In_.ConsumeData(&DataType, sizeof(DataType));
    const std::vector<uint8_t> Data = In_.ConsumeBytes<uint8_t>(In_.ConsumeIntegralInRange(0, 300));
    const size_t Reports = Fw_.Reports.size();
    const uint32_t Allocations = Fw_.SmmAllocations;
    const EFI_STATUS Status = ReportStatusCodeWithData(
        Type, Value, 0, HasCaller ? &Caller : nullptr, HasDataType ? &DataType : nullptr,
        Data.empty() ? nullptr : Data.data(), Data.size());
    const uint8_t Kind = static_cast<uint8_t>(Type & 0xFF);
    const bool Enabled = Kind >= 1 && Kind <= 3;
    Expect(true, Enabled, WithHeader(Data, HasDataType ? DataType : gEfiStatusCodeSpecificDataGuid),
           Type, Value, HasCaller ? Caller : MODULE_FILE_GUID, Reports, Allocations,
           Fw_.Knobs.SmmServices ? &Status : nullptr);
  }

 private:
  kbolt::test::TestFirmware &Fw_;
  FuzzedDataProvider &In_;
};

}  // namespace
}  // namespace kbolt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace kbolt::fuzz;
  FuzzedDataProvider In(Data, Size);
  kbolt::test::FirmwareKnobs Knobs;
  Knobs.SmmServices = In.ConsumeIntegral<uint8_t>() != 0;
  Knobs.SmmStatusCode = In.ConsumeBool();
  Knobs.RuntimeStatusCode = In.ConsumeBool();
  Knobs.BootServices = In.ConsumeBool();
  Knobs.LocateLeavesGarbage = In.ConsumeBool();
  Knobs.ListenerStatus = In.ConsumeBool() ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  Knobs.FailAllocation = In.ConsumeIntegralInRange<uint32_t>(0, 6);

  kbolt::test::TestFirmware Firmware;
  Firmware.OnMisuse = [](const std::string &What) { Finding(What.c_str()); };
  // Only the target's own message record leads to arguments; records it makes up with the
  // message GUID carry pointers that may be anything.
  Firmware.FollowMessageArguments = false;
  Firmware.Install(Knobs);
  // A settled level: messages test only the level, never the variable store.
  mDebugLevel = In.ConsumeIntegral<uint32_t>();
  mDebugLevelFixed = TRUE;

  Run R(Firmware, In);
  for (int Action = 0; Action < 8 && In.remaining_bytes() > 0; Action++) {
    switch (In.ConsumeIntegralInRange(0, 2)) {
      case 0:
        R.Assertion();
        break;
      case 1:
        R.Message();
        break;
      default:
        R.StatusCode();
        break;
    }
  }
  HostResetModuleState();
  return 0;
}
