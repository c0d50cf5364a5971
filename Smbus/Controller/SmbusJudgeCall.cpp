#include "Smbus/Controller/SmbusJudgeCall.h"

#include "SmbusHostRegisters.h"

namespace {

SMBUS_CALL_PLAN Refuse(SMBUS_CALL_PLAN Plan, EFI_STATUS Status, SMBUS_RULE Rule) {
  Plan.Status = Status;
  Plan.Broken = Rule;
  return Plan;
}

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
  const UINTN Requested = Plan.Requested;

  switch (Operation) {
    case EfiSmbusQuickRead:
    case EfiSmbusQuickWrite:
      Plan.WriteAddress = Operation == EfiSmbusQuickWrite;
      Plan.Protocol = SMB_PROTO_QUICK;
      return Plan.Pec ? Refuse(Plan, EFI_UNSUPPORTED, SmbusRuleQuickPec) : Plan;

    case EfiSmbusReceiveByte:
    case EfiSmbusSendByte:
    case EfiSmbusWriteByte:
      Plan.WriteAddress = Operation != EfiSmbusReceiveByte;
      Plan.LengthStore = 1;
      // A zero-length buffer has no byte 0 to send.
      if (Requested < 1) {
        return Refuse(Plan, EFI_BUFFER_TOO_SMALL, SmbusRuleByteLength);
      }
      Plan.CommandFromBuffer = Operation == EfiSmbusSendByte;
      Plan.DataBytes = Operation == EfiSmbusWriteByte ? 1 : 0;
      Plan.Protocol = Operation == EfiSmbusWriteByte ? SMB_PROTO_BYTE_DATA : SMB_PROTO_BYTE;
      return Plan;

    case EfiSmbusReadByte:
      if (Requested == 0) {
        return Refuse(Plan, EFI_BUFFER_TOO_SMALL, SmbusRuleByteLength);
      }
      if (Requested == 1) {
        Plan.Protocol = SMB_PROTO_BYTE_DATA;
        return Plan;
      }
      if (Requested > SMB_I2C_READ_MAX) {
        return Refuse(Plan, EFI_INVALID_PARAMETER, SmbusRuleMultiByteLength);
      }
      Plan.Protocol = SMB_PROTO_I2C_READ;
      Plan.MultiByteRead = TRUE;
      return Plan.Pec ? Refuse(Plan, EFI_UNSUPPORTED, SmbusRuleMultiBytePec) : Plan;

    case EfiSmbusReadWord:
    case EfiSmbusWriteWord:
    case EfiSmbusProcessCall:
      Plan.WriteAddress = Operation == EfiSmbusWriteWord;
      Plan.LengthStore = 2;
      if (Requested < 2) {
        return Refuse(Plan, EFI_BUFFER_TOO_SMALL, SmbusRuleWordLength);
      }
      Plan.Protocol =
          Operation == EfiSmbusProcessCall ? SMB_PROTO_PROCESS_CALL : SMB_PROTO_WORD_DATA;
      Plan.DataBytes = Operation == EfiSmbusReadWord ? 0 : 2;
      return Plan;

    case EfiSmbusReadBlock:
    case EfiSmbusWriteBlock:
    case EfiSmbusBWBRProcessCall:
      Plan.WriteAddress = Operation == EfiSmbusWriteBlock;
      if (!SmbusIsBlockCount(Requested)) {
        return Refuse(Plan, EFI_INVALID_PARAMETER, SmbusRuleBlockLength);
      }
      Plan.Protocol =
          Operation == EfiSmbusBWBRProcessCall ? SMB_PROTO_BLOCK_PROCESS : SMB_PROTO_BLOCK;
      Plan.BlockBuffer = TRUE;
      Plan.BlockCount = Operation == EfiSmbusReadBlock ? 0 : static_cast<UINT8>(Requested);
      return Plan;
  }
  return Refuse(Plan, EFI_INVALID_PARAMETER, SmbusRuleNoSuchOperation);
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
