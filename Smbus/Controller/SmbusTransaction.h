// The transaction engine behind the Execute member of the SMBus host controller protocol.
#pragma once

#include "Protocol/SmbusHc.h"
#include "SmbusExecuteContract.h"

// The Execute member every caller of the installed protocol reaches. It ignores This (any
// instance works on the same controller). When the SMBus function of chipset instance 0 has
// no I/O window (SmbusHasIoWindow: no configuration address, a base register of 0 or all
// ones) it touches no port and returns EFI_DEVICE_ERROR, whatever the other arguments: no
// controller is there to answer. Otherwise it returns what SmbusRunTransaction returns for
// controller 0 with the other six parameters unchanged.
EFI_STATUS EFIAPI SmbusHcExecute(const EFI_SMBUS_HC_PROTOCOL *This,
                                 EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                                 EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation,
                                 BOOLEAN PecCheck, UINTN *Length, VOID *Buffer);

// Runs one SMBus transaction (or the I2C-style multi-byte read) on controller Index. The
// arguments are judged first (SmbusJudgeCall): a call that breaks a rule is answered at
// once, touching neither the controller nor its configuration registers (only the *Length
// store of its operation is made). Then the bytes to send are copied from Buffer, once, the
// controller is prepared (SmbusPrepareController) and nothing is written before the idle
// check has taken it. Then the host mode is set (SmbusSetHostMode), up to SMB_MAX_ATTEMPTS
// attempts of address, command, data and start are made, each followed by the completion
// wait, then the read-back, and in every case the clean-up (SMB_AUX_STATUS and
// SMB_AUX_CONTROL cleared, then SMB_STATUS, whose write releases the controller: the claim
// is held to the last write, a retry after a bus error included). *Length is read once. Receive,
// send and write byte store 1 in it and the word operations 2, also when they refuse; a
// block read stores the count the device announced when it is 1-32, a block write-block
// read process call the length of the reply; the others leave it alone. Bytes read go to
// Buffer, never more than *Length as the call found it.
//
//   EFI_SUCCESS            the transaction ended with SMB_STS_DONE; read data is in Buffer
//   EFI_INVALID_PARAMETER  Length or Buffer is NULL for an operation other than the quick
//                          ones; Operation is not one of the twelve; *Length is outside
//                          1-32 for a block operation or above 256 for the multi-byte
//                          read; Command is above 0xFF for an operation that sends it.
//                          Nothing was touched.
//   EFI_UNSUPPORTED        PecCheck is TRUE for a quick operation or the multi-byte read;
//                          nothing was touched
//   EFI_BUFFER_TOO_SMALL   *Length is 0 where a byte moves or below 2 for a word (nothing
//                          was touched); a block read announced more than *Length bytes,
//                          up to 32 (*Length holds the count, Buffer is untouched)
//   EFI_TIMEOUT            the controller was in use (no port was written) or busy
//                          at the idle check (only the claim taken there is released), it
//                          never reported the end of a transfer, or a byte of the
//                          multi-byte read never arrived (the bytes before it are in
//                          Buffer); a transfer given up so is killed (SmbusKillTransfer)
//   EFI_DEVICE_ERROR       the device did not acknowledge (SMB_STS_DEVICE_ERROR), every
//                          attempt ended in a bus error, a block read announced 0 or more
//                          than 32 bytes, or a block write-block read process call replied
//                          with none or with more bytes than the block buffer holds
//                          together with those sent (*Length and Buffer untouched); from
//                          SmbusHcExecute also: the controller has no I/O window (no port
//                          was touched)
//   EFI_CRC_ERROR          the device error came with SMB_AUX_CRC_ERROR: a PEC mismatch
EFI_STATUS SmbusRunTransaction(UINT8 Index, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                               EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation,
                               BOOLEAN PecCheck, UINTN *Length, VOID *Buffer);
