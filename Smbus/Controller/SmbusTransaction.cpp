#include "Smbus/Controller/SmbusTransaction.h"

#include "Library/TscTimerLib/TscTimerLib.h"
#include "Platform/MemoryLib.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusJudgeCall.h"
#include "Smbus/Controller/SmbusPrepare.h"
#include "Smbus/Controller/SmbusWaitDone.h"

namespace {

constexpr UINT8 SMB_AUX_CONTROL_OFF = 0x00;

// One attempt: the *Length store and the data registers, then the auxiliary control, the
// discarded control read that resets the block buffer's index, the block load, address,
// command and start. Made afresh for every attempt, so a retry repeats the stores and
// writes; only a plan whose rules all hold comes here. Sent holds the caller's bytes as
// they were fetched before the first attempt: the caller's memory is not read again, so a
// retry sends the same bytes, and a *Length store into memory that Buffer shares changes
// nothing sent.
VOID StartAttempt(UINT8 Index, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                  EFI_SMBUS_DEVICE_COMMAND Command, const SMBUS_CALL_PLAN &Plan, UINTN *Length,
                  const UINT8 *Sent) {
  if (Plan.LengthStore != 0) {
    *Length = Plan.LengthStore;
  }
  if (Plan.DataBytes == 2) {
    SmbusRegWrite(Index, SMB_DATA1, Sent[1]);
  }
  if (Plan.DataBytes != 0) {
    SmbusRegWrite(Index, SMB_DATA0, Sent[0]);
  }
  if (Plan.BlockCount != 0) {
    SmbusRegWrite(Index, SMB_DATA0, Plan.BlockCount);
  }
  UINT8 AuxControl = SMB_AUX_CONTROL_OFF;
  if (Plan.BlockBuffer) {
    AuxControl |= SMB_AUX_BLOCK_BUFFER;
  }
  if (Plan.Pec) {
    AuxControl |= SMB_AUX_PEC;
  }
  SmbusRegWrite(Index, SMB_AUX_CONTROL, AuxControl);
  SmbusRegRead(Index, SMB_CONTROL);
  for (UINT8 Byte = 0; Byte < Plan.BlockCount; Byte++) {
    SmbusRegWrite(Index, SMB_BLOCK_DATA, Sent[Byte]);
  }
  const UINT8 DeviceAddress = static_cast<UINT8>(SlaveAddress.SmbusDeviceAddress * 2);
  SmbusRegWrite(Index, SMB_ADDRESS,
                Plan.WriteAddress ? DeviceAddress : static_cast<UINT8>(DeviceAddress + 1));
  const UINT8 CommandByte = Plan.CommandFromBuffer ? Sent[0] : static_cast<UINT8>(Command);
  SmbusRegWrite(Index, Plan.MultiByteRead ? SMB_DATA1 : SMB_COMMAND, CommandByte);
  SmbusRegWrite(Index, SMB_CONTROL, static_cast<UINT8>(Plan.Protocol | SMB_CTL_START));
}

// The I2C-style read: every byte after the first is signalled by SMB_STS_BYTE_DONE, and
// SMB_CTL_LAST_BYTE tells the controller to end the transfer after the next byte.
EFI_STATUS ReadByteByByte(UINT8 Index, UINTN Count, UINT8 *Buffer) {
  for (UINTN Byte = 0; Byte < Count; Byte++) {
    Buffer[Byte] = SmbusRegRead(Index, SMB_BLOCK_DATA);
    if (Byte == Count - 2) {
      const UINT8 Control = SmbusRegRead(Index, SMB_CONTROL);
      SmbusRegWrite(Index, SMB_CONTROL, static_cast<UINT8>(Control | SMB_CTL_LAST_BYTE));
    } else if (Byte == Count - 1) {
      const UINT8 Control = SmbusRegRead(Index, SMB_CONTROL);
      SmbusRegWrite(Index, SMB_CONTROL, static_cast<UINT8>(Control & SMB_CTL_LAST_BYTE_CLEAR));
    }
    SmbusRegWrite(Index, SMB_STATUS, SMB_STS_BYTE_DONE);
    if (Byte == Count - 1) {
      break;
    }
    if (!SmbusWaitStatus(Index, SMB_STS_BYTE_DONE, SMB_STS_BYTE_DONE, SMB_BYTE_POLL_LIMIT)) {
      return EFI_TIMEOUT;
    }
  }
  return EFI_SUCCESS;
}

// Read-back after a finished transfer; the caller's room is Requested, the *Length the
// plan judged, never the location read again.
EFI_STATUS ReadBack(UINT8 Index, EFI_SMBUS_OPERATION Operation, const SMBUS_CALL_PLAN &Plan,
                    UINTN *Length, UINT8 *Buffer) {
  const UINTN Requested = Plan.Requested;
  switch (Operation) {
    case EfiSmbusReceiveByte:
      Buffer[0] = SmbusRegRead(Index, SMB_DATA0);
      return EFI_SUCCESS;

    case EfiSmbusReadByte:
      if (Plan.MultiByteRead) {
        return ReadByteByByte(Index, Requested, Buffer);
      }
      Buffer[0] = SmbusRegRead(Index, SMB_DATA0);
      return EFI_SUCCESS;

    case EfiSmbusReadWord:
    case EfiSmbusProcessCall:
      Buffer[1] = SmbusRegRead(Index, SMB_DATA1);
      Buffer[0] = SmbusRegRead(Index, SMB_DATA0);
      return EFI_SUCCESS;

    case EfiSmbusReadBlock: {
      const UINT8 Count = SmbusRegRead(Index, SMB_DATA0);
      // No call could take an empty block or more than the block buffer holds: the device
      // broke the protocol, and the caller is not sent after a size it cannot ask for.
      if (!SmbusIsBlockCount(Count)) {
        return EFI_DEVICE_ERROR;
      }
      // The caller learns the size it would need; its buffer is left alone.
      if (Count > Requested) {
        *Length = Count;
        return EFI_BUFFER_TOO_SMALL;
      }
      for (UINT8 Byte = 0; Byte < Count; Byte++) {
        Buffer[Byte] = SmbusRegRead(Index, SMB_BLOCK_DATA);
      }
      *Length = Count;
      return EFI_SUCCESS;
    }

    case EfiSmbusWriteBlock:
      SmbusRegWrite(Index, SMB_STATUS, SMB_STS_BYTE_DONE);
      return EFI_SUCCESS;

    case EfiSmbusBWBRProcessCall: {
      const UINT8 Reply = SmbusRegRead(Index, SMB_DATA0);
      // Sent and received bytes share the 32-byte block buffer; a longer reply, or none
      // (SMBus has no empty block), is a device fault, and stopping here keeps the caller's
      // buffer within that bound.
      if (Reply == 0 || Requested + Reply > SMB_BLOCK_BUFFER_SIZE) {
        return EFI_DEVICE_ERROR;
      }
      for (UINT8 Byte = 0; Byte < Reply; Byte++) {
        Buffer[Byte] = SmbusRegRead(Index, SMB_BLOCK_DATA);
      }
      *Length = Reply;
      return EFI_SUCCESS;
    }

    default:
      return EFI_SUCCESS;
  }
}

// No write may follow the release of the claim: the auxiliary registers first, then the
// status with SMB_STS_IN_USE.
VOID CleanUp(UINT8 Index) {
  SmbusRegWrite(Index, SMB_AUX_STATUS, SMB_AUX_CRC_ERROR);
  SmbusRegWrite(Index, SMB_AUX_CONTROL, SMB_AUX_CONTROL_OFF);
  SmbusRegWrite(Index, SMB_STATUS, SMB_STS_RELEASE);
}

}  // namespace

EFI_STATUS SmbusRunTransaction(UINT8 Index, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                               EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation,
                               BOOLEAN PecCheck, UINTN *Length, VOID *Buffer) {
  // Decide first, then write: nothing below judges an argument. A broken rule is answered
  // before the controller is looked at, so a controller held by another agent cannot turn
  // it into a timeout that a caller would retry.
  const SMBUS_CALL_PLAN Plan = SmbusJudgeCall(Operation, Command, PecCheck, Length, Buffer);
  if (Plan.Broken != SmbusRuleKept) {
    if (Plan.LengthStore != 0) {
      *Length = Plan.LengthStore;
    }
    return Plan.Status;
  }
  // Every byte the call sends from Buffer (the block, the data registers' bytes or the send
  // byte's command), fetched once.
  UINT8 Sent[SMB_BLOCK_BUFFER_SIZE];
  UINTN SentCount = Plan.CommandFromBuffer ? 1 : Plan.DataBytes;
  if (Plan.BlockCount != 0) {
    SentCount = Plan.BlockCount;
  }
  CopyMem(Sent, Buffer, SentCount);
  SmbusPrepareController(Index);
  // Until the idle check has taken SMB_STS_IN_USE the controller may be another agent's:
  // nothing that could change its state is written before.
  const EFI_STATUS IdleStatus = SmbusCheckIdle(Index);
  if (IdleStatus != EFI_SUCCESS) {
    return IdleStatus;
  }
  SmbusSetHostMode(Index);

  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINT32 BusErrors = 0; BusErrors < SMB_MAX_ATTEMPTS;) {
    StartAttempt(Index, SlaveAddress, Command, Plan, Length, Sent);

    UINT8 Status = 0;
    if (!SmbusWaitDone(Index, &Status)) {
      Result = EFI_TIMEOUT;
      break;
    }
    // A device error ends the call even when the bus error bit is set as well.
    if ((Status & SMB_STS_DEVICE_ERROR) != 0) {
      const UINT8 AuxStatus = SmbusRegRead(Index, SMB_AUX_STATUS);
      Result = (AuxStatus & SMB_AUX_CRC_ERROR) != 0 ? EFI_CRC_ERROR : EFI_DEVICE_ERROR;
      break;
    }
    if ((Status & SMB_STS_BUS_ERROR) != 0) {
      // The next attempt is made under the same claim: SMB_STS_IN_USE stays set.
      SmbusRegWrite(Index, SMB_STATUS, SMB_STS_BUS_ERROR);
      SmbusRegWrite(Index, SMB_STATUS, SMB_STS_TRANSFER_BITS);
      SmbusRegWrite(Index, SMB_AUX_STATUS, SMB_AUX_CRC_ERROR);
      DelayMicroseconds(SMB_POLL_STALL_US);
      BusErrors++;
      Result = EFI_DEVICE_ERROR;
      continue;
    }
    Result = ReadBack(Index, Operation, Plan, Length, Bytes);
    break;
  }
  // A timeout is a transfer of the driver's that never ended (no finishing bit, or a byte of
  // the multi-byte read that never came): it is killed before the claim is released.
  if (Result == EFI_TIMEOUT) {
    SmbusKillTransfer(Index);
  }
  CleanUp(Index);
  return Result;
}

EFI_STATUS EFIAPI SmbusHcExecute(const EFI_SMBUS_HC_PROTOCOL *This,
                                 EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                                 EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation,
                                 BOOLEAN PecCheck, UINTN *Length, VOID *Buffer) {
  // Every caller works on controller 0, whichever interface pointer it holds.
  (VOID) This;
  // A base register of 0 would put the window on the legacy DMA controller, one of all ones
  // is a function that is not there: neither is a controller to prepare or drive.
  if (!SmbusHasIoWindow(0)) {
    return EFI_DEVICE_ERROR;
  }
  return SmbusRunTransaction(0, SlaveAddress, Command, Operation, PecCheck, Length, Buffer);
}
