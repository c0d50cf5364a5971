// The outcome of one Execute call, derived from the arguments and the controller's script
// alone, without looking at what the driver did.
#include <algorithm>

#include "Protocol/SmbusHc.h"
#include "Smbus/Controller/SmbusTransaction.h"
#include "SmbusHostRegisters.h"
#include "tests/Support/ExecuteCall.h"

namespace kbolt::fuzz {

namespace {

// The room a buffer needs beyond *Length is bounded by the multi-byte read's 256 bytes;
// larger lengths are refused or use a few bytes.
constexpr uint64_t kLargestRoom = SMB_I2C_READ_MAX + 44;

enum class ReadBack { None, Byte0, Word, MultiByte, Block, BlockProcess };

void RunTransfer(const ExecuteCall &Call, ReadBack Kind, ExpectedOutcome &E) {
  const ControllerScript &S = Call.Script;
  for (uint32_t Attempt = 0; Attempt < SMB_MAX_ATTEMPTS; Attempt++) {
    E.Starts = Attempt + 1;
    const AttemptScript &A = S.Attempts[Attempt];
    if (A.PollsBeforeEnd == kNever) {
      E.Status = EFI_TIMEOUT;
      E.Kills = 1;
      return;
    }
    if ((A.EndStatus & SMB_STS_DEVICE_ERROR) != 0) {
      E.Status = (S.AuxStatus & SMB_AUX_CRC_ERROR) != 0 ? EFI_CRC_ERROR : EFI_DEVICE_ERROR;
      return;
    }
    if ((A.EndStatus & SMB_STS_BUS_ERROR) != 0) {
      E.Status = EFI_DEVICE_ERROR;
      continue;
    }
    E.Status = EFI_SUCCESS;
    switch (Kind) {
      case ReadBack::None:
        return;
      case ReadBack::Byte0:
        E.Buffer[0] = S.Data0;
        return;
      case ReadBack::Word:
        E.Buffer[1] = S.Data1;
        E.Buffer[0] = S.Data0;
        return;
      case ReadBack::MultiByte:
        for (uint64_t Byte = 0; Byte < Call.Length; Byte++) {
          E.Buffer[Byte] = S.Block[Byte];
          if (Byte + 1 < Call.Length && S.BytePolls[Byte] >= SMB_BYTE_POLL_LIMIT) {
            E.Status = EFI_TIMEOUT;
            E.Kills = 1;
            return;
          }
        }
        return;
      case ReadBack::Block:
        // SMBus has no empty block, and the block buffer holds 32: a device count outside
        // 1-32 is a device fault, which no call could satisfy.
        if (S.Data0 == 0 || S.Data0 > SMB_BLOCK_BUFFER_SIZE) {
          E.Status = EFI_DEVICE_ERROR;
          return;
        }
        E.Length = S.Data0;
        if (S.Data0 > Call.Length) {
          E.Status = EFI_BUFFER_TOO_SMALL;
          return;
        }
        std::copy_n(S.Block, S.Data0, E.Buffer.begin());
        return;
      case ReadBack::BlockProcess:
        if (S.Data0 == 0 || Call.Length + S.Data0 > SMB_BLOCK_BUFFER_SIZE) {
          E.Status = EFI_DEVICE_ERROR;
        } else {
          std::copy_n(S.Block, S.Data0, E.Buffer.begin());
          E.Length = S.Data0;
        }
        return;
    }
  }
}

}  // namespace

size_t CallerBufferSize(uint32_t Operation, uint64_t Length, uint8_t QuickSize) {
  if (Operation == EfiSmbusQuickRead || Operation == EfiSmbusQuickWrite) {
    return QuickSize;
  }
  // The block process call stores its reply over the bytes sent: the caller must have room
  // for the larger of the two.
  if (Operation == EfiSmbusBWBRProcessCall && Length >= 1 && Length <= SMB_BLOCK_BUFFER_SIZE) {
    return std::max<uint64_t>(Length, SMB_BLOCK_BUFFER_SIZE - Length);
  }
  return std::min(Length, kLargestRoom);
}

ExpectedOutcome Expect(const ExecuteCall &Call) {
  using Path = ExpectedOutcome::Path;
  ExpectedOutcome E;
  E.Buffer = Call.Buffer;
  E.Length = Call.Length;
  const uint32_t Op = Call.Operation;
  const bool PointerRefused = Op > EfiSmbusQuickWrite && (Call.LengthNull || Call.BufferNull);

  const uint32_t BaseRegister = Call.Script.IoBaseRegister;
  if (Call.Provider != ProviderMode::Normal || (BaseRegister & 0xFFE0) == 0 ||
      BaseRegister == 0xFFFFFFFF) {
    // No configuration address, or a base register nobody programmed (0) or no function
    // answers (all ones): there is no controller, whatever the arguments.
    E.Ended = Path::Unreachable;
    E.Status = EFI_DEVICE_ERROR;
    return E;
  }
  if (PointerRefused) {
    E.Ended = Path::RuleRefused;
    E.Status = EFI_INVALID_PARAMETER;
    return E;
  }

  // The rules of the arguments, judged before anything is touched; a broken one is answered
  // at once (with the row's *Length store). Only a call that keeps them reaches the idle
  // check and the transfer.
  const bool Pec = Call.PecCheck == TRUE;
  const uint64_t L = Call.Length;
  bool Runs = false;
  ReadBack Kind = ReadBack::None;
  switch (Op) {
    case EfiSmbusQuickRead:
    case EfiSmbusQuickWrite:
      if (Pec) {
        E.Status = EFI_UNSUPPORTED;
      } else {
        Runs = true;
      }
      break;
    case EfiSmbusReceiveByte:
    case EfiSmbusSendByte:
      E.Length = 1;
      if (L < 1) {
        E.Status = EFI_BUFFER_TOO_SMALL;
      } else {
        Runs = true;
        Kind = Op == EfiSmbusReceiveByte ? ReadBack::Byte0 : ReadBack::None;
      }
      break;
    case EfiSmbusReadByte:
      if (L == 0) {
        E.Status = EFI_BUFFER_TOO_SMALL;
      } else if (L == 1) {
        Runs = true;
        Kind = ReadBack::Byte0;
      } else if (L > SMB_I2C_READ_MAX) {
        E.Status = EFI_INVALID_PARAMETER;
      } else if (Pec) {
        E.Status = EFI_UNSUPPORTED;
      } else {
        Runs = true;
        Kind = ReadBack::MultiByte;
      }
      break;
    case EfiSmbusWriteByte:
      E.Length = 1;
      if (L == 0) {
        // There is no byte to send; the driver may refuse either way, and may or may not
        // store the length it wanted.
        E.Status = EFI_BUFFER_TOO_SMALL;
        E.AlsoAllowed = EFI_INVALID_PARAMETER;
        E.LengthAlsoUnchanged = true;
      } else {
        Runs = true;
      }
      break;
    case EfiSmbusReadWord:
    case EfiSmbusWriteWord:
    case EfiSmbusProcessCall:
      E.Length = 2;
      if (L < 2) {
        E.Status = EFI_BUFFER_TOO_SMALL;
      } else {
        Runs = true;
        Kind = Op == EfiSmbusWriteWord ? ReadBack::None : ReadBack::Word;
      }
      break;
    case EfiSmbusReadBlock:
    case EfiSmbusWriteBlock:
    case EfiSmbusBWBRProcessCall:
      if (L < 1 || L > SMB_BLOCK_BUFFER_SIZE) {
        E.Status = EFI_INVALID_PARAMETER;
      } else {
        Runs = true;
        Kind = Op == EfiSmbusReadBlock    ? ReadBack::Block
               : Op == EfiSmbusWriteBlock ? ReadBack::None
                                          : ReadBack::BlockProcess;
      }
      break;
    default:
      E.Status = EFI_INVALID_PARAMETER;
      break;
  }
  // The bus carries one command byte: a wider Command is refused by every operation that
  // sends it (all but the quick ones, receive byte and send byte).
  const bool SendsCommand = Op > EfiSmbusSendByte;
  if (Runs && SendsCommand && Call.Command > 0xFF) {
    E.Status = EFI_INVALID_PARAMETER;
    Runs = false;
  }
  if (!Runs) {
    E.Ended = Path::RuleRefused;
    return E;
  }

  const uint8_t Idle = Call.Script.IdleStatus;
  if ((Idle & SMB_STS_IN_USE) != 0) {
    E.Ended = Path::IdleRefusedInUse;
    E.Status = EFI_TIMEOUT;
    E.Length = Call.Length;
    return E;
  }
  if ((Idle & SMB_STS_BUSY) != 0) {
    E.Ended = Path::IdleRefusedBusy;
    E.Status = EFI_TIMEOUT;
    E.Length = Call.Length;
    return E;
  }
  E.Ended = Path::Ran;
  RunTransfer(Call, Kind, E);
  return E;
}

}  // namespace kbolt::fuzz
