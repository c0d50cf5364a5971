#include "Smbus/Controller/SmbusJudgeCall.h"

#include "SmbusHostRegisters.h"

namespace {

SMBUS_CALL_PLAN Refuse(SMBUS_CALL_PLAN Plan, EFI_STATUS Status, SMBUS_RULE Rule) {
  Plan.Status = Status;
  Plan.Broken = Rule;
  return Plan;
}

// How a row's *Length is judged.
enum JUDGE_FORM : UINT8 {
  // The quick operations: *Length is not read, and PEC is refused.
  JudgeQuick,
  // At least LengthStore bytes: the byte and word operations.
  JudgeLeast,
  // The read byte: 1 byte, or the multi-byte read of 2 to 256 without PEC.
  JudgeReadByte,
  // A block count; the block is read, or sent from Buffer.
  JudgeBlockRead,
  JudgeBlockSend,
};

// What each operation fixes, indexed by the operation: a table where a switch would spend a
// branch of code on every field of every row.
struct JUDGE_ROW {
  UINT8 Protocol;
  UINT8 LengthStore;
  UINT8 DataBytes;
  JUDGE_FORM Form;
  BOOLEAN WriteAddress;
  BOOLEAN CommandFromBuffer;
};

[[gnu::aligned(1)]] constexpr JUDGE_ROW JUDGE_ROWS[] = {
    // EfiSmbusQuickRead, EfiSmbusQuickWrite
    {SMB_PROTO_QUICK, 0, 0, JudgeQuick, FALSE, FALSE},
    {SMB_PROTO_QUICK, 0, 0, JudgeQuick, TRUE, FALSE},
    // EfiSmbusReceiveByte, EfiSmbusSendByte (the command is Buffer[0])
    {SMB_PROTO_BYTE, 1, 0, JudgeLeast, FALSE, FALSE},
    {SMB_PROTO_BYTE, 1, 0, JudgeLeast, TRUE, TRUE},
    // EfiSmbusReadByte, EfiSmbusWriteByte
    {SMB_PROTO_BYTE_DATA, 0, 0, JudgeReadByte, FALSE, FALSE},
    {SMB_PROTO_BYTE_DATA, 1, 1, JudgeLeast, TRUE, FALSE},
    // EfiSmbusReadWord, EfiSmbusWriteWord
    {SMB_PROTO_WORD_DATA, 2, 0, JudgeLeast, FALSE, FALSE},
    {SMB_PROTO_WORD_DATA, 2, 2, JudgeLeast, TRUE, FALSE},
    // EfiSmbusReadBlock, EfiSmbusWriteBlock
    {SMB_PROTO_BLOCK, 0, 0, JudgeBlockRead, FALSE, FALSE},
    {SMB_PROTO_BLOCK, 0, 0, JudgeBlockSend, TRUE, FALSE},
    // EfiSmbusProcessCall, EfiSmbusBWBRProcessCall
    {SMB_PROTO_PROCESS_CALL, 2, 2, JudgeLeast, FALSE, FALSE},
    {SMB_PROTO_BLOCK_PROCESS, 0, 0, JudgeBlockSend, FALSE, FALSE},
};
static_assert(ARRAY_SIZE(JUDGE_ROWS) == EfiSmbusBWBRProcessCall + 1);

SMBUS_CALL_PLAN JudgeRow(EFI_SMBUS_OPERATION Operation, BOOLEAN PecCheck, const UINTN *Length,
                         const VOID *Buffer) {
  SMBUS_CALL_PLAN Plan = {};
  Plan.Status = EFI_SUCCESS;
  Plan.Broken = SmbusRuleKept;
  const BOOLEAN Quick = static_cast<UINT32>(Operation) <= EfiSmbusQuickWrite;
  if (!Quick && (Length == nullptr || Buffer == nullptr)) {
    return Refuse(Plan, EFI_INVALID_PARAMETER, SmbusRuleNullPointer);
  }
  Plan.Requested = Quick ? 0 : *Length;
  Plan.Pec = PecCheck == TRUE ? TRUE : FALSE;
  if (static_cast<UINT32>(Operation) >= ARRAY_SIZE(JUDGE_ROWS)) {
    return Refuse(Plan, EFI_INVALID_PARAMETER, SmbusRuleNoSuchOperation);
  }
  const JUDGE_ROW &Row = JUDGE_ROWS[Operation];
  const UINTN Requested = Plan.Requested;
  // Stored into *Length whether the rule holds or not.
  Plan.LengthStore = Row.LengthStore;
  Plan.WriteAddress = Row.WriteAddress;
  Plan.Protocol = Row.Protocol;
  Plan.DataBytes = Row.DataBytes;
  Plan.CommandFromBuffer = Row.CommandFromBuffer;

  switch (Row.Form) {
    case JudgeQuick:
      return Plan.Pec ? Refuse(Plan, EFI_UNSUPPORTED, SmbusRuleQuickPec) : Plan;

    case JudgeLeast:
      // A zero-length buffer has no byte 0 to send, a shorter one no word.
      if (Requested < Row.LengthStore) {
        return Refuse(Plan, EFI_BUFFER_TOO_SMALL,
                      Row.LengthStore == 1 ? SmbusRuleByteLength : SmbusRuleWordLength);
      }
      return Plan;

    case JudgeReadByte:
      if (Requested == 0) {
        return Refuse(Plan, EFI_BUFFER_TOO_SMALL, SmbusRuleByteLength);
      }
      if (Requested == 1) {
        return Plan;
      }
      if (Requested > SMB_I2C_READ_MAX) {
        return Refuse(Plan, EFI_INVALID_PARAMETER, SmbusRuleMultiByteLength);
      }
      Plan.Protocol = SMB_PROTO_I2C_READ;
      Plan.MultiByteRead = TRUE;
      return Plan.Pec ? Refuse(Plan, EFI_UNSUPPORTED, SmbusRuleMultiBytePec) : Plan;

    case JudgeBlockRead:
    case JudgeBlockSend:
      if (!SmbusIsBlockCount(Requested)) {
        return Refuse(Plan, EFI_INVALID_PARAMETER, SmbusRuleBlockLength);
      }
      Plan.BlockBuffer = TRUE;
      Plan.BlockCount = Row.Form == JudgeBlockSend ? static_cast<UINT8>(Requested) : 0;
      return Plan;
  }
  return Plan;
}

}  // namespace

SMBUS_CALL_PLAN SmbusJudgeCall(EFI_SMBUS_OPERATION Operation, EFI_SMBUS_DEVICE_COMMAND Command,
                               BOOLEAN PecCheck, const UINTN *Length, const VOID *Buffer) {
  const SMBUS_CALL_PLAN Plan = JudgeRow(Operation, PecCheck, Length, Buffer);
  // Cutting a wider Command to its low byte would address another register of the device.
  const BOOLEAN SendsCommand = Plan.Protocol != SMB_PROTO_QUICK && Plan.Protocol != SMB_PROTO_BYTE;
  if (Plan.Broken == SmbusRuleKept && SendsCommand && Command > 0xFF) {
    return Refuse(Plan, EFI_INVALID_PARAMETER, SmbusRuleCommandWidth);
  }
  return Plan;
}

SMBUS_CALL_VERDICT SmbusJudgeArguments(EFI_SMBUS_OPERATION Operation,
                                       EFI_SMBUS_DEVICE_COMMAND Command, BOOLEAN PecCheck,
                                       const UINTN *Length, const VOID *Buffer) {
  const SMBUS_CALL_PLAN Plan = SmbusJudgeCall(Operation, Command, PecCheck, Length, Buffer);
  return {Plan.Status, Plan.Broken};
}
