// Judging the arguments of one Execute call before the controller is touched.
#pragma once

#include "Protocol/SmbusHc.h"

// The rule of the arguments a call broke. The engine names the rule so that a tool can say
// in words why a call was refused without restating the rules.
enum SMBUS_RULE : UINT8 {
  SmbusRuleKept = 0,
  // Length or Buffer is NULL for an operation other than the quick ones: refused before the
  // controller is taken.
  SmbusRuleNullPointer,
  // Operation is not one of the twelve.
  SmbusRuleNoSuchOperation,
  // *Length is 0 where a byte moves (receive, send, read and write byte).
  SmbusRuleByteLength,
  // *Length is below 2 for a word operation or the process call.
  SmbusRuleWordLength,
  // *Length is above 256 for the multi-byte read.
  SmbusRuleMultiByteLength,
  // *Length is outside 1-32 for a block operation.
  SmbusRuleBlockLength,
  // PecCheck is TRUE for a quick operation.
  SmbusRuleQuickPec,
  // PecCheck is TRUE for the multi-byte read.
  SmbusRuleMultiBytePec,
};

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
static_assert(sizeof(SMBUS_CALL_PLAN) == 32);

// Reads *Length once (when the operation uses it) and nothing else; touches no register.
// Only a PecCheck of TRUE itself asks for PEC.
SMBUS_CALL_PLAN SmbusJudgeCall(EFI_SMBUS_OPERATION Operation, BOOLEAN PecCheck, const UINTN *Length,
                               const VOID *Buffer);
