#include "Smbus/Controller/SmbusTransaction.h"

#include "Library/TscTimerLib/TscTimerLib.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusPrepare.h"
#include "Smbus/Controller/SmbusWaitDone.h"

namespace {

// What the set-up of one attempt decided: everything steps 5 to 10 write.
struct SMBUS_ATTEMPT {
  UINT8 AddressByte;
  UINT8 CommandByte;
  UINT8 Protocol;
  BOOLEAN BlockBuffer;
  BOOLEAN Pec;
  // Bytes loaded into the block buffer before the address: the two block writes only.
  UINT8 BlockCount;
  // The I2C-style read of 2 to 256 bytes, which takes the command through SMB_DATA1.
  BOOLEAN MultiByteRead;
};

constexpr UINT8 SMB_CTL_LAST_BYTE_CLEAR = static_cast<UINT8>(~SMB_CTL_LAST_BYTE);
constexpr UINT8 SMB_AUX_CONTROL_OFF = 0x00;

constexpr BOOLEAN IsBlockCount(UINTN Length) {
  return Length >= 1 && Length <= SMB_BLOCK_BUFFER_SIZE;
}

// Applies the operation's row: address and command changes, the *Length store, the Length
// rule, the PEC rule, and only when no rule was broken the data-register writes. Called
// afresh for every attempt, so a retry repeats the stores and writes. Requested is *Length
// as the call found it: the rules judge that value only, since the caller's memory may
// change while the call runs.
EFI_STATUS SetUpAttempt(UINT8 Index, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                        EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation,
                        BOOLEAN PecSet, UINTN Requested, UINTN *Length, UINT8 *Buffer,
                        SMBUS_ATTEMPT &Attempt) {
  const UINT8 ReadAddress = static_cast<UINT8>(SlaveAddress.SmbusDeviceAddress * 2 + 1);
  const UINT8 WriteAddress = static_cast<UINT8>(SlaveAddress.SmbusDeviceAddress * 2);
  Attempt = {};
  Attempt.AddressByte = ReadAddress;
  Attempt.CommandByte = static_cast<UINT8>(Command);
  Attempt.Pec = PecSet;

  switch (Operation) {
    case EfiSmbusQuickRead:
    case EfiSmbusQuickWrite:
      if (Operation == EfiSmbusQuickWrite) {
        Attempt.AddressByte = WriteAddress;
      }
      Attempt.Protocol = SMB_PROTO_QUICK;
      return PecSet ? EFI_UNSUPPORTED : EFI_SUCCESS;

    case EfiSmbusReceiveByte:
    case EfiSmbusSendByte: {
      *Length = 1;
      if (Requested < 1) {
        return EFI_BUFFER_TOO_SMALL;
      }
      if (Operation == EfiSmbusSendByte) {
        // Taken only once the rule holds: a zero-length buffer has no byte 0 to read.
        Attempt.AddressByte = WriteAddress;
        Attempt.CommandByte = Buffer[0];
      }
      Attempt.Protocol = SMB_PROTO_BYTE;
      return EFI_SUCCESS;
    }

    case EfiSmbusReadByte:
      if (Requested == 0) {
        return EFI_BUFFER_TOO_SMALL;
      }
      if (Requested == 1) {
        Attempt.Protocol = SMB_PROTO_BYTE_DATA;
        return EFI_SUCCESS;
      }
      if (Requested > SMB_I2C_READ_MAX) {
        return EFI_INVALID_PARAMETER;
      }
      Attempt.Protocol = SMB_PROTO_I2C_READ;
      Attempt.MultiByteRead = TRUE;
      return PecSet ? EFI_UNSUPPORTED : EFI_SUCCESS;

    case EfiSmbusWriteByte: {
      Attempt.AddressByte = WriteAddress;
      *Length = 1;
      // Like the send byte: no byte to send from an empty buffer.
      if (Requested < 1) {
        return EFI_BUFFER_TOO_SMALL;
      }
      Attempt.Protocol = SMB_PROTO_BYTE_DATA;
      SmbusRegWrite(Index, SMB_DATA0, Buffer[0]);
      return EFI_SUCCESS;
    }

    case EfiSmbusReadWord:
    case EfiSmbusWriteWord:
    case EfiSmbusProcessCall: {
      if (Operation == EfiSmbusWriteWord) {
        Attempt.AddressByte = WriteAddress;
      }
      *Length = 2;
      if (Requested < 2) {
        return EFI_BUFFER_TOO_SMALL;
      }
      Attempt.Protocol =
          Operation == EfiSmbusProcessCall ? SMB_PROTO_PROCESS_CALL : SMB_PROTO_WORD_DATA;
      if (Operation != EfiSmbusReadWord) {
        SmbusRegWrite(Index, SMB_DATA1, Buffer[1]);
        SmbusRegWrite(Index, SMB_DATA0, Buffer[0]);
      }
      return EFI_SUCCESS;
    }

    case EfiSmbusReadBlock:
    case EfiSmbusWriteBlock:
    case EfiSmbusBWBRProcessCall:
      if (Operation == EfiSmbusWriteBlock) {
        Attempt.AddressByte = WriteAddress;
      }
      if (!IsBlockCount(Requested)) {
        return EFI_INVALID_PARAMETER;
      }
      Attempt.Protocol =
          Operation == EfiSmbusBWBRProcessCall ? SMB_PROTO_BLOCK_PROCESS : SMB_PROTO_BLOCK;
      Attempt.BlockBuffer = TRUE;
      if (Operation != EfiSmbusReadBlock) {
        Attempt.BlockCount = static_cast<UINT8>(Requested);
        SmbusRegWrite(Index, SMB_DATA0, Attempt.BlockCount);
      }
      return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

// Steps 5 to 10: auxiliary control, the discarded control read that resets the block
// buffer's index, the block load, address, command and start.
VOID StartAttempt(UINT8 Index, const SMBUS_ATTEMPT &Attempt, const UINT8 *Buffer) {
  UINT8 AuxControl = SMB_AUX_CONTROL_OFF;
  if (Attempt.BlockBuffer) {
    AuxControl |= SMB_AUX_BLOCK_BUFFER;
  }
  if (Attempt.Pec) {
    AuxControl |= SMB_AUX_PEC;
  }
  SmbusRegWrite(Index, SMB_AUX_CONTROL, AuxControl);
  SmbusRegRead(Index, SMB_CONTROL);
  for (UINT8 Byte = 0; Byte < Attempt.BlockCount; Byte++) {
    SmbusRegWrite(Index, SMB_BLOCK_DATA, Buffer[Byte]);
  }
  SmbusRegWrite(Index, SMB_ADDRESS, Attempt.AddressByte);
  SmbusRegWrite(Index, Attempt.MultiByteRead ? SMB_DATA1 : SMB_COMMAND, Attempt.CommandByte);
  SmbusRegWrite(Index, SMB_CONTROL, static_cast<UINT8>(Attempt.Protocol | SMB_CTL_START));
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
    BOOLEAN Arrived = FALSE;
    for (UINT32 Poll = 0; Poll < SMB_BYTE_POLL_LIMIT && !Arrived; Poll++) {
      Arrived = (SmbusRegRead(Index, SMB_STATUS) & SMB_STS_BYTE_DONE) != 0;
      if (!Arrived) {
        DelayMicroseconds(SMB_POLL_STALL_US);
      }
    }
    if (!Arrived) {
      return EFI_TIMEOUT;
    }
  }
  return EFI_SUCCESS;
}

// Read-back after a finished transfer; the caller's room is Requested, the *Length the
// set-up checked, never the location read again.
EFI_STATUS ReadBack(UINT8 Index, EFI_SMBUS_OPERATION Operation, const SMBUS_ATTEMPT &Attempt,
                    UINTN Requested, UINTN *Length, UINT8 *Buffer) {
  switch (Operation) {
    case EfiSmbusReceiveByte:
      Buffer[0] = SmbusRegRead(Index, SMB_DATA0);
      return EFI_SUCCESS;

    case EfiSmbusReadByte:
      if (Attempt.MultiByteRead) {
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
      // The caller learns the size it would need; its buffer is left alone.
      *Length = Count;
      if (Count > Requested) {
        return EFI_BUFFER_TOO_SMALL;
      }
      for (UINT8 Byte = 0; Byte < Count; Byte++) {
        Buffer[Byte] = SmbusRegRead(Index, SMB_BLOCK_DATA);
      }
      return EFI_SUCCESS;
    }

    case EfiSmbusWriteBlock:
      SmbusRegWrite(Index, SMB_STATUS, SMB_STS_BYTE_DONE);
      return EFI_SUCCESS;

    case EfiSmbusBWBRProcessCall: {
      const UINT8 Reply = SmbusRegRead(Index, SMB_DATA0);
      if (Reply == 0) {
        return EFI_BUFFER_TOO_SMALL;
      }
      // Sent and received bytes share the 32-byte block buffer; a longer reply is a
      // device fault, and stopping here keeps the caller's buffer within that bound.
      if (Requested + Reply > SMB_BLOCK_BUFFER_SIZE) {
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

VOID CleanUp(UINT8 Index) {
  SmbusRegWrite(Index, SMB_STATUS, SMB_STS_CLEAR_ALL);
  SmbusRegWrite(Index, SMB_AUX_STATUS, SMB_AUX_CRC_ERROR);
  SmbusRegWrite(Index, SMB_AUX_CONTROL, SMB_AUX_CONTROL_OFF);
}

}  // namespace

EFI_STATUS SmbusRunTransaction(UINT8 Index, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                               EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation,
                               BOOLEAN PecCheck, UINTN *Length, VOID *Buffer) {
  if (static_cast<UINT32>(Operation) > EfiSmbusQuickWrite &&
      (Length == nullptr || Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_STATUS IdleStatus = SmbusCheckIdle(Index);
  if (IdleStatus != EFI_SUCCESS) {
    return IdleStatus;
  }

  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  // Read once: every rule and every read-back bound of this call uses this value. The quick
  // operations leave *Length alone, also unread.
  const BOOLEAN Quick = static_cast<UINT32>(Operation) <= EfiSmbusQuickWrite;
  const UINTN Requested = !Quick && Length != nullptr ? *Length : 0;
  // Only TRUE itself asks for PEC; any other non-zero BOOLEAN does not.
  const BOOLEAN PecSet = PecCheck == TRUE ? TRUE : FALSE;
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINT32 BusErrors = 0; BusErrors < SMB_MAX_ATTEMPTS;) {
    SMBUS_ATTEMPT Attempt;
    Result = SetUpAttempt(Index, SlaveAddress, Command, Operation, PecSet, Requested, Length, Bytes,
                          Attempt);
    if (Result != EFI_SUCCESS) {
      break;
    }
    StartAttempt(Index, Attempt, Bytes);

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
      SmbusRegWrite(Index, SMB_STATUS, SMB_STS_BUS_ERROR);
      SmbusRegWrite(Index, SMB_STATUS, SMB_STS_CLEAR_ALL);
      SmbusRegWrite(Index, SMB_AUX_STATUS, SMB_AUX_CRC_ERROR);
      DelayMicroseconds(SMB_POLL_STALL_US);
      BusErrors++;
      Result = EFI_DEVICE_ERROR;
      continue;
    }
    Result = ReadBack(Index, Operation, Attempt, Requested, Length, Bytes);
    break;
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
  SmbusPrepareController(0);
  return SmbusRunTransaction(0, SlaveAddress, Command, Operation, PecCheck, Length, Buffer);
}
