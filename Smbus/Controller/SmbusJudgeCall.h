// Judging the arguments of one Execute call before the controller is touched.
#pragma once

#include "Protocol/SmbusHc.h"
#include "SmbusExecuteContract.h"

// What the call asks of the controller, decided once from the arguments alone.
struct SMBUS_CALL_PLAN {
  // EFI_SUCCESS when the call may run; otherwise what the broken rule gives.
  EFI_STATUS Status;
  // *Length as the call found it (0 for the quick operations, which leave it unread): every
  // rule and every read-back bound of the call uses this value, since the caller's memory may
  // change while the call runs.
  UINTN Requested;
  SMBUS_RULE Broken;
  // What the row stores into *Length, whether its rule holds or not: 1 or 2; 0 for none.
  UINT8 LengthStore;
  UINT8 Protocol;
  BOOLEAN WriteAddress;
  BOOLEAN Pec;
  BOOLEAN BlockBuffer;
  // The I2C-style read of 2 to 256 bytes, which takes the command through SMB_DATA1.
  BOOLEAN MultiByteRead;
  // The send byte takes its command byte from Buffer[0].
  BOOLEAN CommandFromBuffer;
  // Bytes of Buffer loaded into the data registers before the start: 1 (SMB_DATA0) or 2
  // (SMB_DATA1, then SMB_DATA0).
  UINT8 DataBytes;
  // Bytes loaded into the block buffer before the address, their count written to SMB_DATA0:
  // the two block writes only.
  UINT8 BlockCount;
};
// Two words, the rule, eight bytes, padded to a word.
static_assert(sizeof(SMBUS_CALL_PLAN) ==
              (2 * sizeof(UINTN) + sizeof(SMBUS_RULE) + 8 + sizeof(UINTN) - 1) / sizeof(UINTN) *
                  sizeof(UINTN));

// Reads *Length once (when the operation uses it) and nothing else; touches no register.
// Only a PecCheck of TRUE itself asks for PEC. Command is judged only where it is sent: the
// quick operations and the receive and send byte carry none.
SMBUS_CALL_PLAN SmbusJudgeCall(EFI_SMBUS_OPERATION Operation, EFI_SMBUS_DEVICE_COMMAND Command,
                               BOOLEAN PecCheck, const UINTN *Length, const VOID *Buffer);

// A count the block buffer can carry; SMBus has no empty block.
constexpr BOOLEAN SmbusIsBlockCount(UINTN Count) {
  return Count >= 1 && Count <= SMB_BLOCK_BUFFER_SIZE;
}
