// The transaction engine behind Execute, at register level.
#include <algorithm>
#include <cstring>

#include "Smbus/Controller/SmbusJudgeCall.h"
#include "Smbus/Controller/SmbusTransaction.h"
#include "tests/Support/ControllerTest.h"

namespace kbolt::test {
namespace {

constexpr size_t BUFFER_SIZE = 300;  // room for the longest read, the rest is guard
constexpr uint8_t GUARD = 0xEE;

EFI_SMBUS_DEVICE_ADDRESS Address(UINTN Raw) {
  EFI_SMBUS_DEVICE_ADDRESS Value;
  std::memcpy(&Value, &Raw, sizeof(Value));
  return Value;
}

// The caller's buffer: the given bytes, then guard bytes that must survive every call.
struct CallerBuffer {
  explicit CallerBuffer(const std::vector<uint8_t> &Initial = {}) {
    std::memset(Bytes, GUARD, sizeof(Bytes));
    std::copy(Initial.begin(), Initial.end(), Bytes);
  }
  // The first bytes are Expected and every other byte is still the guard.
  ::testing::AssertionResult Holds(const std::vector<uint8_t> &Expected) const {
    for (size_t Index = 0; Index < BUFFER_SIZE; Index++) {
      const uint8_t Wanted = Index < Expected.size() ? Expected[Index] : GUARD;
      if (Bytes[Index] != Wanted) {
        return ::testing::AssertionFailure() << "Buffer[" << Index << "] = 0x" << std::hex
                                             << int{Bytes[Index]} << ", expected 0x" << int{Wanted};
      }
    }
    return ::testing::AssertionSuccess();
  }
  uint8_t Bytes[BUFFER_SIZE];
};

class TransactionTest : public ControllerTest {
 protected:
  EFI_STATUS Execute(UINTN Slave, UINTN Command, UINT32 Operation, BOOLEAN Pec, UINTN *Length,
                     VOID *Buffer) {
    return SmbusHcExecute(nullptr, Address(Slave), Command,
                          static_cast<EFI_SMBUS_OPERATION>(Operation), Pec, Length, Buffer);
  }
};

// One row per operation and length form: the successful call, what goes into the registers
// before the start, the start code, and the read-back after a plain SMB_STS_DONE. Rows name
// only what differs from a call to device 0x50 with command 0x10, no PEC, both pointers
// passed.
struct OperationCase {
  const char *Name;
  UINT32 Operation;
  // The call.
  UINTN Slave = 0x50;
  UINTN Command = 0x10;
  BOOLEAN Pec = FALSE;
  bool NullPointers = false;  // Length and Buffer NULL (the quick operations)
  UINTN Length = 0;
  std::vector<uint8_t> BufferIn = {};
  // What the start of the transfer writes, in order.
  std::vector<Reg> DataRegisters = {};
  uint8_t AuxControl = 0x00;
  std::vector<uint8_t> BlockLoad = {};
  uint8_t AddressByte = 0;
  uint8_t CommandRegister = SMB_COMMAND;
  uint8_t CommandByte = 0x10;
  uint8_t StartCode = 0;
  // What the read-back reads, and what the caller gets.
  std::vector<Reg> ReadBack = {};
  UINTN LengthOut = 0;
  std::vector<uint8_t> BufferOut = {};
};
void PrintTo(const OperationCase &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class OperationTest : public TransactionTest,
                      public ::testing::WithParamInterface<OperationCase> {};

TEST_P(OperationTest, RunsTheRegisterSequence) {
  const OperationCase &Case = GetParam();
  Hw.Expect(Script()
                .Prepare()
                .Idle(0x00)
                .Start(Case.DataRegisters, Case.AuxControl, Case.BlockLoad, Case.AddressByte,
                       Case.CommandRegister, Case.CommandByte, Case.StartCode)
                .Read(SMB_STATUS, SMB_STS_DONE)
                .Then(Case.ReadBack)
                .Cleanup());
  CallerBuffer Buffer(Case.BufferIn);
  UINTN Length = Case.Length;
  const EFI_STATUS Status =
      Execute(Case.Slave, Case.Command, Case.Operation, Case.Pec,
              Case.NullPointers ? nullptr : &Length, Case.NullPointers ? nullptr : Buffer.Bytes);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(Length, Case.LengthOut);
  EXPECT_TRUE(Buffer.Holds(Case.BufferOut));
  EXPECT_EQ(Hw.Pauses, 0u);
  // One address request per register access, plus one each for the look at the base
  // register, the preparation and the host mode.
  EXPECT_EQ(RegisterAccess.Calls, Hw.PortAccesses() + 3);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OperationTest,
    ::testing::Values(
        OperationCase{.Name = "QuickRead",
                      .Operation = EfiSmbusQuickRead,
                      .NullPointers = true,
                      .Length = 7,
                      .AddressByte = 0xA1,
                      .StartCode = 0x40,
                      .LengthOut = 7},
        // A PecCheck of 2 is not TRUE, so the quick operation runs without SMB_AUX_PEC.
        OperationCase{.Name = "QuickWritePec2",
                      .Operation = EfiSmbusQuickWrite,
                      .Pec = 2,
                      .NullPointers = true,
                      .Length = 7,
                      .AddressByte = 0xA0,
                      .StartCode = 0x40,
                      .LengthOut = 7},
        // Bits above the 7-bit address and above the command's low byte are ignored.
        OperationCase{.Name = "QuickWriteHighBits",
                      .Operation = EfiSmbusQuickWrite,
                      .Slave = 0xD0,
                      .Command = 0x1234,
                      .NullPointers = true,
                      .Length = 7,
                      .AddressByte = 0xA0,
                      .CommandByte = 0x34,
                      .StartCode = 0x40,
                      .LengthOut = 7},
        // Length and Buffer, when given, are neither read nor written.
        OperationCase{.Name = "QuickReadWithPointers",
                      .Operation = EfiSmbusQuickRead,
                      .Slave = 0xD0,
                      .BufferIn = {0x99},
                      .AddressByte = 0xA1,
                      .StartCode = 0x40,
                      .BufferOut = {0x99}},
        OperationCase{.Name = "ReceiveByte",
                      .Operation = EfiSmbusReceiveByte,
                      .Pec = TRUE,
                      .Length = 4,
                      .AuxControl = 0x01,
                      .AddressByte = 0xA1,
                      .StartCode = 0x44,
                      .ReadBack = {R(SMB_DATA0, 0x5A)},
                      .LengthOut = 1,
                      .BufferOut = {0x5A}},
        // A receive byte sends no command, so one wider than a byte is not judged.
        OperationCase{.Name = "ReceiveByteWideCommand",
                      .Operation = EfiSmbusReceiveByte,
                      .Command = 0x102,
                      .Length = 1,
                      .AddressByte = 0xA1,
                      .CommandByte = 0x02,
                      .StartCode = 0x44,
                      .ReadBack = {R(SMB_DATA0, 0x5A)},
                      .LengthOut = 1,
                      .BufferOut = {0x5A}},
        // The command byte comes from Buffer[0]; Command itself is not used.
        OperationCase{.Name = "SendByte",
                      .Operation = EfiSmbusSendByte,
                      .Command = 0x1234,
                      .Length = 3,
                      .BufferIn = {0x7E},
                      .AddressByte = 0xA0,
                      .CommandByte = 0x7E,
                      .StartCode = 0x44,
                      .LengthOut = 1,
                      .BufferOut = {0x7E}},
        OperationCase{.Name = "ReadByte",
                      .Operation = EfiSmbusReadByte,
                      .Pec = TRUE,
                      .Length = 1,
                      .AuxControl = 0x01,
                      .AddressByte = 0xA1,
                      .StartCode = 0x48,
                      .ReadBack = {R(SMB_DATA0, 0xC4)},
                      .LengthOut = 1,
                      .BufferOut = {0xC4}},
        OperationCase{.Name = "ReadBytePec2",
                      .Operation = EfiSmbusReadByte,
                      .Pec = 2,
                      .Length = 1,
                      .AddressByte = 0xA1,
                      .StartCode = 0x48,
                      .ReadBack = {R(SMB_DATA0, 0xC4)},
                      .LengthOut = 1,
                      .BufferOut = {0xC4}},
        // The multi-byte read: command in SMB_DATA1, SMB_COMMAND never written; the last-byte
        // bit set after the next-to-last byte, cleared after the last, which has no wait.
        OperationCase{
            .Name = "ReadByteMultiByte",
            .Operation = EfiSmbusReadByte,
            .Length = 3,
            .AddressByte = 0xA1,
            .CommandRegister = SMB_DATA1,
            .StartCode = 0x58,
            .ReadBack = {R(SMB_BLOCK_DATA, 0xB0), W(SMB_STATUS, 0x80), R(SMB_STATUS, 0x80),
                         R(SMB_BLOCK_DATA, 0xB1), R(SMB_CONTROL, 0x18), W(SMB_CONTROL, 0x38),
                         W(SMB_STATUS, 0x80), R(SMB_STATUS, 0x80), R(SMB_BLOCK_DATA, 0xB2),
                         R(SMB_CONTROL, 0x3B), W(SMB_CONTROL, 0x1B), W(SMB_STATUS, 0x80)},
            .LengthOut = 3,
            .BufferOut = {0xB0, 0xB1, 0xB2}},
        OperationCase{
            .Name = "ReadByteMultiByteTwo",
            .Operation = EfiSmbusReadByte,
            .Length = 2,
            .AddressByte = 0xA1,
            .CommandRegister = SMB_DATA1,
            .StartCode = 0x58,
            .ReadBack = {R(SMB_BLOCK_DATA, 0xB0), R(SMB_CONTROL, 0x18), W(SMB_CONTROL, 0x38),
                         W(SMB_STATUS, 0x80), R(SMB_STATUS, 0x80), R(SMB_BLOCK_DATA, 0xB1),
                         R(SMB_CONTROL, 0x38), W(SMB_CONTROL, 0x18), W(SMB_STATUS, 0x80)},
            .LengthOut = 2,
            .BufferOut = {0xB0, 0xB1}},
        // Any Length of 1 or more is accepted and becomes 1.
        OperationCase{.Name = "WriteByte",
                      .Operation = EfiSmbusWriteByte,
                      .Pec = TRUE,
                      .Length = 5,
                      .BufferIn = {0x33, 0x44},
                      .DataRegisters = {W(SMB_DATA0, 0x33)},
                      .AuxControl = 0x01,
                      .AddressByte = 0xA0,
                      .StartCode = 0x48,
                      .LengthOut = 1,
                      .BufferOut = {0x33, 0x44}},
        // High byte first, into Buffer[1].
        OperationCase{.Name = "ReadWord",
                      .Operation = EfiSmbusReadWord,
                      .Length = 8,
                      .AddressByte = 0xA1,
                      .StartCode = 0x4C,
                      .ReadBack = {R(SMB_DATA1, 0x12), R(SMB_DATA0, 0x34)},
                      .LengthOut = 2,
                      .BufferOut = {0x34, 0x12}},
        OperationCase{.Name = "WriteWord",
                      .Operation = EfiSmbusWriteWord,
                      .Pec = TRUE,
                      .Length = 2,
                      .BufferIn = {0x34, 0x12},
                      .DataRegisters = {W(SMB_DATA1, 0x12), W(SMB_DATA0, 0x34)},
                      .AuxControl = 0x01,
                      .AddressByte = 0xA0,
                      .StartCode = 0x4C,
                      .LengthOut = 2,
                      .BufferOut = {0x34, 0x12}},
        OperationCase{.Name = "ReadBlock",
                      .Operation = EfiSmbusReadBlock,
                      .Pec = TRUE,
                      .Length = 8,
                      .AuxControl = 0x03,
                      .AddressByte = 0xA1,
                      .StartCode = 0x54,
                      .ReadBack = {R(SMB_DATA0, 3), R(SMB_BLOCK_DATA, 0xD0),
                                   R(SMB_BLOCK_DATA, 0xD1), R(SMB_BLOCK_DATA, 0xD2)},
                      .LengthOut = 3,
                      .BufferOut = {0xD0, 0xD1, 0xD2}},
        // A count equal to *Length fits the caller's buffer exactly.
        OperationCase{
            .Name = "ReadBlockExactFit",
            .Operation = EfiSmbusReadBlock,
            .Length = 2,
            .AuxControl = 0x02,
            .AddressByte = 0xA1,
            .StartCode = 0x54,
            .ReadBack = {R(SMB_DATA0, 2), R(SMB_BLOCK_DATA, 0xD0), R(SMB_BLOCK_DATA, 0xD1)},
            .LengthOut = 2,
            .BufferOut = {0xD0, 0xD1}},
        // Count into SMB_DATA0, the bytes loaded after the control read and before the address.
        OperationCase{.Name = "WriteBlock",
                      .Operation = EfiSmbusWriteBlock,
                      .Length = 3,
                      .BufferIn = {1, 2, 3},
                      .DataRegisters = {W(SMB_DATA0, 3)},
                      .AuxControl = 0x02,
                      .BlockLoad = {1, 2, 3},
                      .AddressByte = 0xA0,
                      .StartCode = 0x54,
                      .ReadBack = {W(SMB_STATUS, 0x80)},
                      .LengthOut = 3,
                      .BufferOut = {1, 2, 3}},
        // Both process calls use the read address.
        OperationCase{.Name = "ProcessCall",
                      .Operation = EfiSmbusProcessCall,
                      .Length = 2,
                      .BufferIn = {0x34, 0x12},
                      .DataRegisters = {W(SMB_DATA1, 0x12), W(SMB_DATA0, 0x34)},
                      .AddressByte = 0xA1,
                      .StartCode = 0x50,
                      .ReadBack = {R(SMB_DATA1, 0xCB), R(SMB_DATA0, 0xED)},
                      .LengthOut = 2,
                      .BufferOut = {0xED, 0xCB}},
        OperationCase{.Name = "BWBRProcessCall",
                      .Operation = EfiSmbusBWBRProcessCall,
                      .Pec = TRUE,
                      .Length = 2,
                      .BufferIn = {0x0A, 0x0B},
                      .DataRegisters = {W(SMB_DATA0, 2)},
                      .AuxControl = 0x03,
                      .BlockLoad = {0x0A, 0x0B},
                      .AddressByte = 0xA1,
                      .StartCode = 0x5C,
                      .ReadBack = {R(SMB_DATA0, 3), R(SMB_BLOCK_DATA, 0xF0),
                                   R(SMB_BLOCK_DATA, 0xF1), R(SMB_BLOCK_DATA, 0xF2)},
                      .LengthOut = 3,
                      .BufferOut = {0xF0, 0xF1, 0xF2}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(TransactionTest, WriteBlockOf32LoadsEveryByteBeforeTheAddress) {
  std::vector<uint8_t> Data(32);
  for (size_t Index = 0; Index < Data.size(); Index++) {
    Data[Index] = static_cast<uint8_t>(0x40 + Index);
  }
  Hw.Expect(Script()
                .Prepare()
                .Idle()
                .Start({W(SMB_DATA0, 32)}, 0x02, Data, 0xA0, SMB_COMMAND, 0x10, 0x54)
                .Read(SMB_STATUS, SMB_STS_DONE)
                .Write(SMB_STATUS, 0x80)
                .Cleanup());
  CallerBuffer Buffer(Data);
  UINTN Length = 32;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusWriteBlock, FALSE, &Length, Buffer.Bytes), EFI_SUCCESS);
  EXPECT_EQ(Length, 32u);
}

// The longest multi-byte read, on a register-file controller: the last-byte bit goes on
// right after byte 255 is taken and off after byte 256.
TEST_F(TransactionTest, MultiByteReadOf256MarksTheLastByte) {
  Hw.SetMode(ScriptedHardware::Mode::RegisterFile);
  Hw.SetMemory(CONFIG0 + SMB_CFG_IO_BASE, 32, IO_BASE_REGISTER);
  Hw.SetMemory(CONFIG0 + SMB_CFG_COMMAND, 8, 0);
  Hw.SetMemory(CONFIG0 + SMB_CFG_HOST_CONFIG, 8, 0);
  Hw.SetPort(IO_BASE + SMB_CONTROL, 0x00);
  size_t BytesTaken = 0;
  std::vector<std::pair<size_t, uint8_t>> ControlWrites;
  bool Started = false;
  Hw.OnRead = [&](const Access &Entry) -> std::optional<uint32_t> {
    if (Entry.Kind != AccessKind::PortRead8) {
      return std::nullopt;
    }
    if (Entry.Address == IO_BASE + SMB_STATUS) {
      return Started ? SMB_STS_BYTE_DONE : 0x00;
    }
    if (Entry.Address == IO_BASE + SMB_BLOCK_DATA) {
      return static_cast<uint32_t>(BytesTaken++ ^ 0x5A) & 0xFF;
    }
    return std::nullopt;
  };
  Hw.OnWrite = [&](const Access &Entry) {
    if (Entry.Address == IO_BASE + SMB_CONTROL) {
      Started = Started || (Entry.Value & SMB_CTL_START) != 0;
      ControlWrites.emplace_back(BytesTaken, static_cast<uint8_t>(Entry.Value));
    }
  };
  CallerBuffer Buffer;
  UINTN Length = 256;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusReadByte, FALSE, &Length, Buffer.Bytes), EFI_SUCCESS);
  EXPECT_EQ(Length, 256u);
  std::vector<uint8_t> Expected(256);
  for (size_t Index = 0; Index < Expected.size(); Index++) {
    Expected[Index] = static_cast<uint8_t>(Index ^ 0x5A);
  }
  EXPECT_TRUE(Buffer.Holds(Expected));
  const std::vector<std::pair<size_t, uint8_t>> Wanted = {{0, 0x58}, {255, 0x78}, {256, 0x58}};
  EXPECT_EQ(ControlWrites, Wanted);
  // Byte waits after bytes 1 to 255, none after the last; the byte-done bit is always there.
  EXPECT_EQ(Hw.Pauses, 0u);
}

// Rules of the arguments broken: the call is answered after Execute's look at the base
// register, before the preparation and the idle check, so it touches no port and no other
// configuration register (a controller held by another agent changes nothing), and *Length
// holds what the operation's store left in it.
struct RefusalCase {
  const char *Name;
  UINT32 Operation;
  BOOLEAN Pec;
  UINTN Length;
  EFI_STATUS Result;
  UINTN LengthOut;
  SMBUS_RULE Rule;  // the rule the judge names
  UINTN Command = 0x10;
};
void PrintTo(const RefusalCase &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class RefusalTest : public TransactionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, TouchesNothingButTheBaseRegister) {
  const RefusalCase &Case = GetParam();
  Hw.Expect(Script().Look());
  CallerBuffer Buffer({0x11, 0x22});
  UINTN Length = Case.Length;
  EXPECT_EQ(Execute(0x50, Case.Command, Case.Operation, Case.Pec, &Length, Buffer.Bytes),
            Case.Result);
  EXPECT_EQ(Length, Case.LengthOut);
  EXPECT_TRUE(Buffer.Holds({0x11, 0x22}));
  const UINTN Requested = Case.Length;
  const SMBUS_CALL_PLAN Plan = SmbusJudgeCall(static_cast<EFI_SMBUS_OPERATION>(Case.Operation),
                                              Case.Command, Case.Pec, &Requested, Buffer.Bytes);
  EXPECT_EQ(Plan.Broken, Case.Rule);
  EXPECT_EQ(Plan.Status, Case.Result);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RefusalTest,
    ::testing::Values(RefusalCase{"QuickReadPec", EfiSmbusQuickRead, TRUE, 5, EFI_UNSUPPORTED, 5,
                                  SmbusRuleQuickPec},
                      RefusalCase{"QuickWritePec", EfiSmbusQuickWrite, TRUE, 5, EFI_UNSUPPORTED, 5,
                                  SmbusRuleQuickPec},
                      RefusalCase{"ReceiveByteLength0", EfiSmbusReceiveByte, FALSE, 0,
                                  EFI_BUFFER_TOO_SMALL, 1, SmbusRuleByteLength},
                      RefusalCase{"SendByteLength0", EfiSmbusSendByte, FALSE, 0,
                                  EFI_BUFFER_TOO_SMALL, 1, SmbusRuleByteLength},
                      RefusalCase{"ReadByteLength0", EfiSmbusReadByte, FALSE, 0,
                                  EFI_BUFFER_TOO_SMALL, 0, SmbusRuleByteLength},
                      RefusalCase{"ReadByteLength257", EfiSmbusReadByte, FALSE, 257,
                                  EFI_INVALID_PARAMETER, 257, SmbusRuleMultiByteLength},
                      RefusalCase{"ReadByteLength257Pec", EfiSmbusReadByte, TRUE, 257,
                                  EFI_INVALID_PARAMETER, 257, SmbusRuleMultiByteLength},
                      RefusalCase{"ReadByteMultiBytePec", EfiSmbusReadByte, TRUE, 2,
                                  EFI_UNSUPPORTED, 2, SmbusRuleMultiBytePec},
                      RefusalCase{"WriteByteLength0", EfiSmbusWriteByte, FALSE, 0,
                                  EFI_BUFFER_TOO_SMALL, 1, SmbusRuleByteLength},
                      RefusalCase{"ReadWordLength1", EfiSmbusReadWord, FALSE, 1,
                                  EFI_BUFFER_TOO_SMALL, 2, SmbusRuleWordLength},
                      RefusalCase{"WriteWordLength0", EfiSmbusWriteWord, FALSE, 0,
                                  EFI_BUFFER_TOO_SMALL, 2, SmbusRuleWordLength},
                      RefusalCase{"ProcessCallLength1", EfiSmbusProcessCall, TRUE, 1,
                                  EFI_BUFFER_TOO_SMALL, 2, SmbusRuleWordLength},
                      RefusalCase{"ReadBlockLength0", EfiSmbusReadBlock, FALSE, 0,
                                  EFI_INVALID_PARAMETER, 0, SmbusRuleBlockLength},
                      RefusalCase{"ReadBlockLength33", EfiSmbusReadBlock, FALSE, 33,
                                  EFI_INVALID_PARAMETER, 33, SmbusRuleBlockLength},
                      RefusalCase{"WriteBlockLength0", EfiSmbusWriteBlock, FALSE, 0,
                                  EFI_INVALID_PARAMETER, 0, SmbusRuleBlockLength},
                      RefusalCase{"WriteBlockLength33", EfiSmbusWriteBlock, TRUE, 33,
                                  EFI_INVALID_PARAMETER, 33, SmbusRuleBlockLength},
                      RefusalCase{"BWBRLength0", EfiSmbusBWBRProcessCall, FALSE, 0,
                                  EFI_INVALID_PARAMETER, 0, SmbusRuleBlockLength},
                      RefusalCase{"BWBRLength33", EfiSmbusBWBRProcessCall, FALSE, 33,
                                  EFI_INVALID_PARAMETER, 33, SmbusRuleBlockLength},
                      RefusalCase{"Operation12", 12, FALSE, 4, EFI_INVALID_PARAMETER, 4,
                                  SmbusRuleNoSuchOperation},
                      RefusalCase{"Operation99", 99, FALSE, 4, EFI_INVALID_PARAMETER, 4,
                                  SmbusRuleNoSuchOperation},
                      RefusalCase{"OperationAllOnes", 0xFFFFFFFF, FALSE, 4, EFI_INVALID_PARAMETER,
                                  4, SmbusRuleNoSuchOperation},
                      // The bus carries one command byte; a wider one is not cut to fit.
                      RefusalCase{"ReadByteCommand0x102", EfiSmbusReadByte, FALSE, 1,
                                  EFI_INVALID_PARAMETER, 1, SmbusRuleCommandWidth, 0x102},
                      RefusalCase{"MultiByteReadCommand0x100", EfiSmbusReadByte, FALSE, 4,
                                  EFI_INVALID_PARAMETER, 4, SmbusRuleCommandWidth, 0x100},
                      RefusalCase{"ReadWordCommand0x100", EfiSmbusReadWord, FALSE, 8,
                                  EFI_INVALID_PARAMETER, 2, SmbusRuleCommandWidth, 0x100},
                      RefusalCase{"WriteBlockCommandAllOnes", EfiSmbusWriteBlock, FALSE, 2,
                                  EFI_INVALID_PARAMETER, 2, SmbusRuleCommandWidth, ~UINTN{0}},
                      // A broken length rule is named first; its store is still made.
                      RefusalCase{"WriteWordLength1Command0x100", EfiSmbusWriteWord, FALSE, 1,
                                  EFI_BUFFER_TOO_SMALL, 2, SmbusRuleWordLength, 0x100}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The early returns leave out the cleanup: a broken rule before the preparation, a
// controller found in use or busy after the idle check.
struct EarlyCase {
  const char *Name;
  UINT32 Operation;
  bool NullLength;
  bool NullBuffer;
  int IdleStatus;  // -1: the pointer check refuses before the idle check
  EFI_STATUS Result;
};
void PrintTo(const EarlyCase &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class EarlyReturnTest : public TransactionTest, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyReturnTest, MakesNoCleanupWrites) {
  const EarlyCase &Case = GetParam();
  Script Expected;
  if (Case.IdleStatus >= 0) {
    Expected.Prepare().Idle(static_cast<uint8_t>(Case.IdleStatus));
  } else {
    Expected.Look();
  }
  Hw.Expect(Expected);
  CallerBuffer Buffer;
  UINTN Length = 2;
  EXPECT_EQ(Execute(0x50, 0x10, Case.Operation, FALSE, Case.NullLength ? nullptr : &Length,
                    Case.NullBuffer ? nullptr : Buffer.Bytes),
            Case.Result);
  EXPECT_EQ(Length, 2u);
  EXPECT_TRUE(Buffer.Holds({}));
}

INSTANTIATE_TEST_SUITE_P(
    Returns, EarlyReturnTest,
    ::testing::Values(
        EarlyCase{"ReadByteNullLength", EfiSmbusReadByte, true, false, -1, EFI_INVALID_PARAMETER},
        EarlyCase{"ReceiveByteNullBuffer", EfiSmbusReceiveByte, false, true, -1,
                  EFI_INVALID_PARAMETER},
        EarlyCase{"BWBRBothNull", EfiSmbusBWBRProcessCall, true, true, -1, EFI_INVALID_PARAMETER},
        EarlyCase{"Operation12NullLength", 12, true, false, -1, EFI_INVALID_PARAMETER},
        EarlyCase{"InUse", EfiSmbusReadWord, false, false, 0x40, EFI_TIMEOUT},
        EarlyCase{"Busy", EfiSmbusReadWord, false, false, 0x01, EFI_TIMEOUT},
        EarlyCase{"QuickReadNullPointersInUse", EfiSmbusQuickRead, true, true, 0x41, EFI_TIMEOUT}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Bus errors: clear, pause 10 us, and repeat the whole set-up, at most three attempts. The
// retry keeps the claim: every status bit is cleared but IN_USE (0x9E, SMBALERT kept too).
class BusErrorTest : public TransactionTest, public ::testing::WithParamInterface<int> {};

TEST_P(BusErrorTest, RetriesTwiceThenGivesUp) {
  const int BusErrors = GetParam();
  const auto Attempt = [](Script &S) -> Script & {
    return S.Start({W(SMB_DATA0, 2)}, 0x02, {0x61, 0x62}, 0xA0, SMB_COMMAND, 0x10, 0x54);
  };
  Script Expected;
  Expected.Prepare().Idle();
  for (int Error = 0; Error < BusErrors; Error++) {
    Attempt(Expected).BusError();
  }
  if (BusErrors < 3) {
    Attempt(Expected).Read(SMB_STATUS, SMB_STS_DONE).Write(SMB_STATUS, 0x80);
  }
  Hw.Expect(Expected.Cleanup());
  CallerBuffer Buffer({0x61, 0x62});
  UINTN Length = 2;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusWriteBlock, FALSE, &Length, Buffer.Bytes),
            BusErrors < 3 ? EFI_SUCCESS : EFI_DEVICE_ERROR);
  EXPECT_EQ(Hw.Pauses, static_cast<uint64_t>(BusErrors));
  EXPECT_EQ(Length, 2u);
}

INSTANTIATE_TEST_SUITE_P(Attempts, BusErrorTest, ::testing::Values(0, 1, 2, 3));

// A device error is final: no retry, even with the bus error bit set as well; the auxiliary
// status tells a CRC failure apart. *Length keeps the set-up's store, Buffer is untouched.
struct DeviceErrorCase {
  uint8_t Status;
  uint8_t AuxStatus;
  EFI_STATUS Result;
};
void PrintTo(const DeviceErrorCase &Case, std::ostream *Stream) {
  *Stream << "status " << int{Case.Status} << " aux " << int{Case.AuxStatus};
}

class DeviceErrorTest : public TransactionTest,
                        public ::testing::WithParamInterface<DeviceErrorCase> {};

TEST_P(DeviceErrorTest, MapsTheAuxiliaryStatus) {
  const DeviceErrorCase &Case = GetParam();
  Hw.Expect(Script()
                .Prepare()
                .Idle()
                .Start({}, 0x01, {}, 0xA1, SMB_COMMAND, 0x10, 0x4C)
                .Read(SMB_STATUS, Case.Status)
                .Read(SMB_AUX_STATUS, Case.AuxStatus)
                .Cleanup());
  CallerBuffer Buffer;
  UINTN Length = 9;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusReadWord, TRUE, &Length, Buffer.Bytes), Case.Result);
  EXPECT_EQ(Length, 2u);
  EXPECT_TRUE(Buffer.Holds({}));
  EXPECT_EQ(Hw.Pauses, 0u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, DeviceErrorTest,
                         ::testing::Values(DeviceErrorCase{0x04, 0x00, EFI_DEVICE_ERROR},
                                           DeviceErrorCase{0x04, 0x01, EFI_CRC_ERROR},
                                           DeviceErrorCase{0x06, 0xFE, EFI_DEVICE_ERROR},
                                           DeviceErrorCase{0x0C, 0x00, EFI_DEVICE_ERROR},
                                           DeviceErrorCase{0x0C, 0x01, EFI_CRC_ERROR}));

TEST_F(TransactionTest, NoFinishingBitTimesOutAfterTheCompletionWait) {
  Script Expected;
  Expected.Prepare().Idle().Start({}, 0x00, {}, 0xA1, SMB_COMMAND, 0x10, 0x4C);
  for (UINT32 Poll = 0; Poll < 100000; Poll++) {
    Expected.Read(SMB_STATUS, 0x00);
  }
  // The transfer given up is killed under the claim, then the cleanup releases it.
  Hw.Expect(Expected.Kill(1).Cleanup());
  CallerBuffer Buffer;
  UINTN Length = 4;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusReadWord, FALSE, &Length, Buffer.Bytes), EFI_TIMEOUT);
  EXPECT_EQ(Length, 2u);
  EXPECT_TRUE(Buffer.Holds({}));
  EXPECT_EQ(Hw.Pauses, 100001u);
}

// A controller that stays busy after KILL: the wait is bounded (100 reads), and KILL is
// cleared all the same, so that the next call is not refused its start for ever.
TEST_F(TransactionTest, KillThatNeverTakesIsStillCleared) {
  Script Expected;
  Expected.Prepare().Idle().Start({}, 0x00, {}, 0xA1, SMB_COMMAND, 0x10, 0x4C);
  for (UINT32 Poll = 0; Poll < 100000; Poll++) {
    Expected.Read(SMB_STATUS, 0x01);
  }
  Hw.Expect(Expected.Kill(100).Cleanup());
  CallerBuffer Buffer;
  UINTN Length = 2;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusReadWord, FALSE, &Length, Buffer.Bytes), EFI_TIMEOUT);
  EXPECT_EQ(Hw.Pauses, 100100u);
}

// A byte that never arrives: 100 status reads with a pause after each, then the kill and
// EFI_TIMEOUT; the bytes taken so far stay in the buffer and *Length is unchanged.
TEST_F(TransactionTest, MultiByteReadTimesOutOnAMissingByte) {
  Script Expected;
  Expected.Prepare()
      .Idle()
      .Start({}, 0x00, {}, 0xA1, SMB_DATA1, 0x10, 0x58)
      .Read(SMB_STATUS, SMB_STS_DONE)
      .Read(SMB_BLOCK_DATA, 0xB0)
      .Write(SMB_STATUS, 0x80)
      .Read(SMB_STATUS, 0x02)  // no byte-done yet: other bits are not looked at
      .Read(SMB_STATUS, 0x80)
      .Read(SMB_BLOCK_DATA, 0xB1)
      .Write(SMB_STATUS, 0x80);
  for (UINT32 Poll = 0; Poll < 100; Poll++) {
    Expected.Read(SMB_STATUS, 0x7F);
  }
  Hw.Expect(Expected.Kill(0).Cleanup());
  CallerBuffer Buffer;
  UINTN Length = 4;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusReadByte, FALSE, &Length, Buffer.Bytes), EFI_TIMEOUT);
  EXPECT_EQ(Length, 4u);
  EXPECT_TRUE(Buffer.Holds({0xB0, 0xB1}));
  EXPECT_EQ(Hw.Pauses, 101u);  // the kill took at once: no pause
}

// A block read whose count does not fit: the caller learns a count it can ask for (up to
// 32); a count no call can take (none, or more than the block buffer) is the device's
// fault and leaves *Length alone. The buffer is never touched.
struct BlockCountCase {
  uint8_t Count;
  EFI_STATUS Result;
  UINTN LengthOut;
};
void PrintTo(const BlockCountCase &Case, std::ostream *Stream) {
  *Stream << "count " << int{Case.Count};
}

class BlockCountTest : public TransactionTest,
                       public ::testing::WithParamInterface<BlockCountCase> {};

TEST_P(BlockCountTest, LeavesTheBufferAlone) {
  const BlockCountCase &Case = GetParam();
  Hw.Expect(Script()
                .Prepare()
                .Idle()
                .Start({}, 0x02, {}, 0xA1, SMB_COMMAND, 0x10, 0x54)
                .Read(SMB_STATUS, SMB_STS_DONE)
                .Read(SMB_DATA0, Case.Count)
                .Cleanup());
  CallerBuffer Buffer;
  UINTN Length = 8;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusReadBlock, FALSE, &Length, Buffer.Bytes), Case.Result);
  EXPECT_EQ(Length, Case.LengthOut);
  EXPECT_TRUE(Buffer.Holds({}));
}

INSTANTIATE_TEST_SUITE_P(Counts, BlockCountTest,
                         ::testing::Values(BlockCountCase{9, EFI_BUFFER_TOO_SMALL, 9},
                                           BlockCountCase{32, EFI_BUFFER_TOO_SMALL, 32},
                                           BlockCountCase{33, EFI_DEVICE_ERROR, 8},
                                           BlockCountCase{255, EFI_DEVICE_ERROR, 8},
                                           BlockCountCase{0, EFI_DEVICE_ERROR, 8}));

// The bytes a call sends are fetched from the caller's memory once, before the first
// write: Length may share the memory of Buffer, and the operation's *Length store, made
// before the data registers are written, does not change what is sent.
struct SharedLengthCase {
  const char *Name;
  UINT32 Operation;
  UINTN Cell;
  std::vector<Reg> DataRegisters;
  uint8_t CommandByte;
  uint8_t StartCode;
  UINTN CellOut;
};
void PrintTo(const SharedLengthCase &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class SharedLengthTest : public TransactionTest,
                         public ::testing::WithParamInterface<SharedLengthCase> {};

TEST_P(SharedLengthTest, SendsTheBytesFoundAtTheStart) {
  const SharedLengthCase &Case = GetParam();
  Hw.Expect(
      Script()
          .Prepare()
          .Idle()
          .Start(Case.DataRegisters, 0x00, {}, 0xA0, SMB_COMMAND, Case.CommandByte, Case.StartCode)
          .Read(SMB_STATUS, SMB_STS_DONE)
          .Cleanup());
  UINTN Cell = Case.Cell;
  EXPECT_EQ(Execute(0x50, 0x10, Case.Operation, FALSE, &Cell, &Cell), EFI_SUCCESS);
  EXPECT_EQ(Cell, Case.CellOut);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SharedLengthTest,
    ::testing::Values(
        SharedLengthCase{"WriteByte", EfiSmbusWriteByte, 0x5A, {W(SMB_DATA0, 0x5A)}, 0x10, 0x48, 1},
        SharedLengthCase{"SendByte", EfiSmbusSendByte, 0x7E, {}, 0x7E, 0x44, 1},
        SharedLengthCase{"WriteWord",
                         EfiSmbusWriteWord,
                         0x1234,
                         {W(SMB_DATA1, 0x12), W(SMB_DATA0, 0x34)},
                         0x10,
                         0x4C,
                         2}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A retry after a bus error sends what the first attempt sent, though the caller's memory
// changed in between.
TEST_F(TransactionTest, RetrySendsTheBytesOfTheFirstAttempt) {
  const auto Attempt = [](Script &S) -> Script & {
    return S.Start({W(SMB_DATA0, 3)}, 0x02, {0x61, 0x62, 0x63}, 0xA0, SMB_COMMAND, 0x10, 0x54);
  };
  Script Expected;
  Expected.Prepare().Idle();
  Attempt(Expected).BusError();
  Attempt(Expected).Read(SMB_STATUS, SMB_STS_DONE).Write(SMB_STATUS, 0x80);
  Hw.Expect(Expected.Cleanup());
  CallerBuffer Buffer({0x61, 0x62, 0x63});
  Hw.BeforeAccess = [&Buffer](const Access &Entry) {
    if (Entry.Kind == AccessKind::PortWrite8 && Entry.Address == IO_BASE + SMB_CONTROL &&
        (Entry.Value & SMB_CTL_START) != 0) {
      std::fill_n(Buffer.Bytes, 3, 0x99);
    }
  };
  UINTN Length = 3;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusWriteBlock, FALSE, &Length, Buffer.Bytes), EFI_SUCCESS);
}

// *Length is the caller's memory, which another processor or a device may change while
// the call runs: the value checked when the call began is the only one used. Each row's
// caller passes 4 and the location holds 600 from the start of the transfer on.
struct ChangedLengthCase {
  const char *Name;
  UINT32 Operation;
  std::vector<Reg> DataRegisters;
  uint8_t AuxControl;
  std::vector<uint8_t> BlockLoad;
  uint8_t CommandRegister;
  uint8_t StartCode;
  std::vector<Reg> ReadBack;
  EFI_STATUS Result;
  UINTN LengthOut;
  std::vector<uint8_t> BufferOut;
};
void PrintTo(const ChangedLengthCase &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class ChangedLengthTest : public TransactionTest,
                          public ::testing::WithParamInterface<ChangedLengthCase> {};

TEST_P(ChangedLengthTest, OnlyTheLengthCheckedAtTheStartIsUsed) {
  const ChangedLengthCase &Case = GetParam();
  Hw.Expect(Script()
                .Prepare()
                .Idle()
                .Start(Case.DataRegisters, Case.AuxControl, Case.BlockLoad, 0xA1,
                       Case.CommandRegister, 0x10, Case.StartCode)
                .Read(SMB_STATUS, SMB_STS_DONE)
                .Then(Case.ReadBack)
                .Cleanup());
  CallerBuffer Buffer({1, 2, 3, 4});
  UINTN Length = 4;
  Hw.BeforeAccess = [&Length](const Access &Entry) {
    if (Entry.Kind == AccessKind::PortWrite8 && Entry.Address == IO_BASE + SMB_CONTROL &&
        (Entry.Value & SMB_CTL_START) != 0) {
      Length = 600;
    }
  };
  EXPECT_EQ(Execute(0x50, 0x10, Case.Operation, FALSE, &Length, Buffer.Bytes), Case.Result);
  EXPECT_EQ(Length, Case.LengthOut);
  EXPECT_TRUE(Buffer.Holds(Case.BufferOut));
}

INSTANTIATE_TEST_SUITE_P(
    ReadBacks, ChangedLengthTest,
    ::testing::Values(
        ChangedLengthCase{"MultiByteRead",
                          EfiSmbusReadByte,
                          {},
                          0x00,
                          {},
                          SMB_DATA1,
                          0x58,
                          {R(SMB_BLOCK_DATA, 0xB0), W(SMB_STATUS, 0x80), R(SMB_STATUS, 0x80),
                           R(SMB_BLOCK_DATA, 0xB1), W(SMB_STATUS, 0x80), R(SMB_STATUS, 0x80),
                           R(SMB_BLOCK_DATA, 0xB2), R(SMB_CONTROL, 0x18), W(SMB_CONTROL, 0x38),
                           W(SMB_STATUS, 0x80), R(SMB_STATUS, 0x80), R(SMB_BLOCK_DATA, 0xB3),
                           R(SMB_CONTROL, 0x38), W(SMB_CONTROL, 0x18), W(SMB_STATUS, 0x80)},
                          EFI_SUCCESS,
                          600,
                          {0xB0, 0xB1, 0xB2, 0xB3}},
        // A count of 5 does not fit the 4 bytes checked, whatever the location says now.
        ChangedLengthCase{"BlockRead",
                          EfiSmbusReadBlock,
                          {},
                          0x02,
                          {},
                          SMB_COMMAND,
                          0x54,
                          {R(SMB_DATA0, 5)},
                          EFI_BUFFER_TOO_SMALL,
                          5,
                          {1, 2, 3, 4}},
        // 4 sent and 2 received fit the block buffer; 600 would refuse any reply.
        ChangedLengthCase{"BlockProcessCall",
                          EfiSmbusBWBRProcessCall,
                          {W(SMB_DATA0, 4)},
                          0x02,
                          {1, 2, 3, 4},
                          SMB_COMMAND,
                          0x5C,
                          {R(SMB_DATA0, 2), R(SMB_BLOCK_DATA, 0xC0), R(SMB_BLOCK_DATA, 0xC1)},
                          EFI_SUCCESS,
                          2,
                          {0xC0, 0xC1, 3, 4}}),
    [](const ::testing::TestParamInfo<ChangedLengthCase> &Info) { return Info.param.Name; });

// The reply lands over the sent bytes; a reply that would not fit the 32-byte block buffer
// beside them, or none at all (SMBus has no empty block), is the device's fault and leaves
// *Length and the buffer as they were.
struct ReplyCase {
  uint8_t Reply;
  EFI_STATUS Result;
  UINTN LengthOut;
};
void PrintTo(const ReplyCase &Case, std::ostream *Stream) {
  *Stream << "reply " << int{Case.Reply};
}

class BwbrReplyTest : public TransactionTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(BwbrReplyTest, BoundsTheReplyByTheBlockBuffer) {
  const ReplyCase &Case = GetParam();
  std::vector<uint8_t> Sent(20);
  for (size_t Index = 0; Index < Sent.size(); Index++) {
    Sent[Index] = static_cast<uint8_t>(Index + 1);
  }
  Script Expected;
  Expected.Prepare()
      .Idle()
      .Start({W(SMB_DATA0, 20)}, 0x02, Sent, 0xA1, SMB_COMMAND, 0x10, 0x5C)
      .Read(SMB_STATUS, SMB_STS_DONE)
      .Read(SMB_DATA0, Case.Reply);
  std::vector<uint8_t> After = Sent;
  if (Case.Result == EFI_SUCCESS) {
    for (uint8_t Byte = 0; Byte < Case.Reply; Byte++) {
      Expected.Read(SMB_BLOCK_DATA, static_cast<uint8_t>(0xC0 + Byte));
      After[Byte] = static_cast<uint8_t>(0xC0 + Byte);
    }
  }
  Hw.Expect(Expected.Cleanup());
  CallerBuffer Buffer(Sent);
  UINTN Length = 20;
  EXPECT_EQ(Execute(0x50, 0x10, EfiSmbusBWBRProcessCall, FALSE, &Length, Buffer.Bytes),
            Case.Result);
  EXPECT_EQ(Length, Case.LengthOut);
  EXPECT_TRUE(Buffer.Holds(After));
}

INSTANTIATE_TEST_SUITE_P(Replies, BwbrReplyTest,
                         ::testing::Values(ReplyCase{12, EFI_SUCCESS, 12},
                                           ReplyCase{1, EFI_SUCCESS, 1},
                                           ReplyCase{13, EFI_DEVICE_ERROR, 20},
                                           ReplyCase{255, EFI_DEVICE_ERROR, 20},
                                           ReplyCase{0, EFI_DEVICE_ERROR, 20}));

// The engine itself works on whichever controller it is given.
TEST_F(TransactionTest, EngineUsesTheGivenController) {
  PublishTopology(1, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0x80, 0, 0});
  ASSERT_EQ(LoadChipsetTopology(), EFI_SUCCESS);
  const uint64_t Config1 = FAKE_ECAM_BASE + FAKE_ECAM_SEGMENT_STRIDE + 0x080FC000;
  Hw.Expect(Script(0x2001, Config1)
                .Preparation()
                .Idle()
                .Start({}, 0x00, {}, 0xA1, SMB_COMMAND, 0x10, 0x40)
                .Read(SMB_STATUS, SMB_STS_DONE)
                .Cleanup());
  EXPECT_EQ(SmbusRunTransaction(1, Address(0x50), 0x10, EfiSmbusQuickRead, FALSE, nullptr, nullptr),
            EFI_SUCCESS);
}

}  // namespace
}  // namespace kbolt::test
