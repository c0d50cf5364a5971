// Fuzzes one Execute call: the caller's arguments (operation, address, command, PecCheck,
// Length including NULL, buffer contents) against a controller whose every answer comes
// from the input. After the call the result, *Length, every byte of the caller's buffer,
// the number of transfers started and the cleanup writes are compared with what the
// arguments and the script call for.
#include <fuzzer/FuzzedDataProvider.h>

#include "SmbusHostRegisters.h"
#include "tests/Support/ExecuteCall.h"
#include "tests/Support/ExecuteRun.h"
#include "tests/Support/Finding.h"

namespace kbolt::fuzz {
namespace {

uint64_t DrawLength(FuzzedDataProvider &In) {
  switch (In.ConsumeIntegralInRange<uint8_t>(0, 7)) {
    case 0:
    case 1:
    case 2:
      return In.ConsumeIntegralInRange<uint64_t>(0, 3);
    case 3:
    case 4:
      return In.ConsumeIntegralInRange<uint64_t>(0, 40);
    case 5:
      return In.ConsumeIntegralInRange<uint64_t>(250, 260);
    case 6:
      return In.ConsumeIntegralInRange<uint64_t>(0, 256);
    default:
      return In.ConsumeIntegral<uint64_t>();
  }
}

uint32_t DrawPolls(FuzzedDataProvider &In) {
  const uint8_t Selector = In.ConsumeIntegral<uint8_t>();
  // A wait that never ends costs the full poll limit; keep it rare enough that the fuzzer
  // stays fast, common enough that every operation meets it.
  if (Selector >= 0xF8) {
    return kNever;
  }
  return Selector % 8;
}

void DrawScript(FuzzedDataProvider &In, ControllerScript &S) {
  S.IdleStatus = In.ConsumeIntegral<uint8_t>();
  for (AttemptScript &A : S.Attempts) {
    A.PollsBeforeEnd = DrawPolls(In);
    A.EndStatus = In.ConsumeIntegral<uint8_t>();
    if ((A.EndStatus & SMB_STS_FINISHED_MASK) == 0) {
      A.EndStatus |= SMB_STS_DONE;
    }
  }
  S.AuxStatus = In.ConsumeIntegral<uint8_t>();
  S.Data0 = In.ConsumeIntegral<uint8_t>();
  S.Data1 = In.ConsumeIntegral<uint8_t>();
  S.Control = In.ConsumeIntegral<uint8_t>();
  S.CfgCommand = In.ConsumeIntegral<uint8_t>();
  S.CfgHostConfig = In.ConsumeIntegral<uint8_t>();
  S.IoBaseRegister = In.ConsumeIntegral<uint32_t>();
  S.ConfigBase = In.ConsumeIntegral<uint64_t>() & ~uint64_t{0xFFF};
  for (uint8_t &F : S.Filler) {
    F = In.ConsumeIntegral<uint8_t>();
  }
  const uint8_t SlowByte = In.ConsumeIntegral<uint8_t>();
  const uint8_t SlowPolls = In.ConsumeIntegral<uint8_t>();
  for (size_t Byte = 0; Byte < 256; Byte++) {
    S.BytePolls[Byte] = static_cast<uint8_t>(Byte % 3);
    S.Block[Byte] = static_cast<uint8_t>(Byte * 37 + 11);
  }
  // One byte of the multi-byte read may be late or never come.
  S.BytePolls[SlowByte] = SlowPolls;
  const std::vector<uint8_t> Bytes = In.ConsumeBytes<uint8_t>(256);
  std::copy(Bytes.begin(), Bytes.end(), S.Block);
}

ExecuteCall DrawCall(FuzzedDataProvider &In) {
  ExecuteCall Call;
  const uint8_t OperationSelector = In.ConsumeIntegral<uint8_t>();
  Call.Operation =
      OperationSelector < 0xF0 ? OperationSelector % 13 : In.ConsumeIntegral<uint32_t>();
  Call.SlaveAddress = In.ConsumeIntegral<uint64_t>();
  // Most calls carry a command byte, so that a wide command, which is refused, does not
  // keep the transfers from being reached; one in four keeps the whole word.
  Call.Command = In.ConsumeIntegral<uint64_t>();
  if ((Call.Command >> 8) % 4 != 0) {
    Call.Command &= 0xFF;
  }
  const uint8_t Pec = In.ConsumeIntegral<uint8_t>();
  Call.PecCheck = Pec < 0x80 ? Pec % 2 : Pec;
  const uint8_t Pointers = In.ConsumeIntegral<uint8_t>();
  Call.LengthNull = Pointers % 16 == 1;
  Call.BufferNull = Pointers % 16 == 2;
  Call.ThisKind = static_cast<uint8_t>(Pointers >> 6);
  const uint8_t Platform = In.ConsumeIntegral<uint8_t>();
  Call.Provider = Platform == 0xFE   ? ProviderMode::Absent
                  : Platform == 0xFF ? ProviderMode::ReturnsNoAddress
                                     : ProviderMode::Normal;
  Call.TscFrequency = In.ConsumeIntegralInRange<uint64_t>(0, 10'000'000'000ULL);
  Call.Length = DrawLength(In);
  const uint8_t QuickSize = In.ConsumeIntegralInRange<uint8_t>(0, 4);
  DrawScript(In, Call.Script);
  if (Call.Script.ConfigBase == 0 && Call.Provider == ProviderMode::Normal) {
    Call.Provider = ProviderMode::ReturnsNoAddress;
  }
  Call.Buffer.resize(CallerBufferSize(Call.Operation, Call.Length, QuickSize));
  for (uint8_t &Byte : Call.Buffer) {
    Byte = In.ConsumeIntegral<uint8_t>();
  }
  return Call;
}

}  // namespace
}  // namespace kbolt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace kbolt::fuzz;
  FuzzedDataProvider In(Data, Size);
  const ExecuteCall Call = DrawCall(In);
  const ExecuteRun Run = RunExecute(Call);
  CheckCall(Call, Run);
  return 0;
}
