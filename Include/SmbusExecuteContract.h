// The transaction engine's contract with code outside the driver that judges it: the bounds
// of one Execute call (how many tries, polls and bytes; the soak and the fuzz oracle bound a
// call's time and moves by them) and the rule of the arguments a refused call broke (so that
// a tool can say in words why a call was refused without restating the rules). The engine
// itself (Smbus/Controller/) stays internal.
#pragma once

#include "Protocol/SmbusHc.h"

// The controller's block buffer: the most a block read, block write or block process call
// moves, and for the block write-block read process call the bytes sent and received
// together.
inline constexpr UINTN SMB_BLOCK_BUFFER_SIZE = 32;
// The longest I2C-style read (EfiSmbusReadByte with a Length of 2 or more).
inline constexpr UINTN SMB_I2C_READ_MAX = 256;
// Tries of one call in all: the first attempt and two retries, taken only after a bus error
// (lost arbitration, a collision). Every other outcome ends the call at once.
inline constexpr UINT32 SMB_MAX_ATTEMPTS = 3;
// Polls of SMB_STATUS for each byte of the I2C-style read, SMB_POLL_STALL_US apart: about a
// millisecond, where a byte at 100 kHz takes 90 microseconds.
inline constexpr UINT32 SMB_BYTE_POLL_LIMIT = 100;
// Polls of SMB_STATUS, SMB_POLL_STALL_US apart, for a killed transfer to leave SMB_STS_BUSY:
// about a millisecond, ten bit times even at the slowest SMBus clock (10 kHz).
inline constexpr UINT32 SMB_KILL_POLL_LIMIT = 100;

// Polls of SMB_STATUS before the wait gives up, SMB_POLL_STALL_US apart: about one second
// of pauses, far beyond the longest transfer (a 32-byte block with PEC at 100 kHz takes
// under 4 ms).
inline constexpr UINT32 SMB_POLL_LIMIT = 100000;
inline constexpr UINT64 SMB_POLL_STALL_US = 10;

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
  // Command is above 0xFF for an operation that sends it: the bus carries one byte.
  SmbusRuleCommandWidth,
};

// The rule the arguments break, judged as Execute judges them before the controller is
// touched: EFI_SUCCESS and SmbusRuleKept when the call may run, otherwise the status Execute
// returns for it. Reads *Length once (when the operation uses it) and nothing else.
struct SMBUS_CALL_VERDICT {
  EFI_STATUS Status;
  SMBUS_RULE Broken;
};
SMBUS_CALL_VERDICT SmbusJudgeArguments(EFI_SMBUS_OPERATION Operation,
                                       EFI_SMBUS_DEVICE_COMMAND Command, BOOLEAN PecCheck,
                                       const UINTN *Length, const VOID *Buffer);
