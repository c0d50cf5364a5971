// The checks made after every fuzzed or swept Execute call.
#include <cstdio>
#include <cstring>

#include "SmbusHostRegisters.h"
#include "tests/Support/ExecuteRun.h"
#include "tests/Support/Finding.h"

namespace kbolt::fuzz {
namespace {

// The expected path sets how much is checked: the first two paths want an untouched controller,
// the two idle refusals want an exact short log, and a call that ran falls through the switch to
// the full check. Reads of configuration space are not judged, since the driver must look at the
// base register even to refuse.
void CheckPreparationAndCleanup(const ExpectedOutcome &E, const ExecuteCall &Call,
                                const ScriptedController &Hw) {
  using Path = ExpectedOutcome::Path;
  const std::vector<PortAccess> &Log = Hw.Log();
  if (E.Ended == Path::Unreachable) {
    Require(Log.empty() && Hw.MmioWrites() == 0, "a controller without an I/O window was touched");
    return;
  }
  const ControllerScript &S = Call.Script;
  if (E.Ended == Path::RuleRefused) {
    Require(Log.empty() && Hw.MmioWrites() == 0,
            "a call that broke a rule of its arguments touched the controller");
    return;
  }
  // The refused paths must show the byte as found plus the enable bit. Masking with
  // SMB_HCFG_KEEP_MASK is accepted only further down, once the controller is taken.
  const uint8_t Prepared = S.CfgHostConfig | SMB_HCFG_HOST_ENABLE;
  Require(Hw.CfgCommand() == (S.CfgCommand | SMB_CFG_IO_ENABLE),
          "the preparation did not set decoding");
  // Until the idle check has taken the controller it may be another agent's: only bits are
  // set, no port is written.
  switch (E.Ended) {
    case Path::IdleRefusedInUse:
      // The one log entry is the status read, and the two configuration writes are the
      // preparation's. No release may follow, because the claim belongs to someone else.
      Require(Log.size() == 1 && !Log[0].Write && Hw.MmioWrites() == 2 &&
                  Hw.CfgHostConfig() == Prepared,
              "a controller in use elsewhere was written");
      return;
    case Path::IdleRefusedBusy:
      // The value is compared for equality, so writing IN_USE together with another status bit
      // fails too.
      Require(Log.size() == 2 && Log[1].Write && Log[1].Offset == SMB_STATUS &&
                  Log[1].Value == SMB_STS_IN_USE && Hw.MmioWrites() == 2 &&
                  Hw.CfgHostConfig() == Prepared,
              "a busy controller had more written than the claim given back");
      return;
    default:
      break;
  }
  // The third configuration write sets the host mode, and here the bits outside the keep mask must
  // be gone.
  Require(Hw.MmioWrites() == 3 &&
              Hw.CfgHostConfig() == ((S.CfgHostConfig & SMB_HCFG_KEEP_MASK) | SMB_HCFG_HOST_ENABLE),
          "the host mode was not set once the controller was taken");
  // Five entries are the two of the idle check plus the three cleanup writes, so Tail starts at
  // entry 2 at the earliest and never overlaps the idle check. The write-back is required even for
  // an idle status of 0, and then writes 0.
  Require(Log.size() >= 5 && !Log[0].Write && Log[0].Offset == SMB_STATUS && Log[1].Write &&
              Log[1].Offset == SMB_STATUS && Log[1].Value == (S.IdleStatus & SMB_STS_TRANSFER_BITS),
          "the idle check did not write back the status it read, SMBALERT aside");
  const PortAccess *Tail = &Log[Log.size() - 3];
  Require(Tail[0].Write && Tail[0].Offset == SMB_AUX_STATUS && Tail[0].Value == 0x01 &&
              Tail[1].Write && Tail[1].Offset == SMB_AUX_CONTROL && Tail[1].Value == 0x00 &&
              Tail[2].Write && Tail[2].Offset == SMB_STATUS && Tail[2].Value == SMB_STS_RELEASE,
          "the call did not end with the three cleanup writes, the release last");
  // The claim is held to the last write, and the alert is never the driver's to clear.
  for (size_t Entry = 0; Entry + 1 < Log.size(); Entry++) {
    // Reads and writes to other registers pass at once. The loop stops one entry short because the
    // last write is the release itself.
    Require(!Log[Entry].Write || Log[Entry].Offset != SMB_STATUS ||
                (Log[Entry].Value & (SMB_STS_IN_USE | SMB_STS_ALERT)) == 0,
            "a status write released the claim before the call's last write, or cleared SMBALERT");
  }
  Require(Hw.Kills() == E.Kills,
          "a transfer given up was not killed, or one was killed that ended");
  if (E.Kills != 0) {
    // This is the entry just before the three cleanup writes: in a log of 12 the cleanup starts at
    // 9 and the clear must be entry 8.
    const PortAccess &Cleared = Log[Log.size() - 4];
    Require(Cleared.Write && Cleared.Offset == SMB_CONTROL && Cleared.Value == 0x00,
            "KILL was not cleared before the cleanup");
  }
}

// What a finding needs to be understood without a debugger: the call, the script's main
// answers and both outcomes.
void Describe(const ExecuteCall &Call, const ExpectedOutcome &E, const ExecuteRun &Run) {
  const EFI_STATUS Status = Run.Status;
  const UINTN *Length = Run.Length.get();
  const uint8_t *Buffer = Run.Buffer.get();
  const ScriptedController &Hw = *Run.Hardware;
  const ControllerScript &S = Call.Script;
  // A NULL length still prints its drawn value, as in NULL/5, because the script of the call holds
  // both.
  std::fprintf(stderr,
               "call: operation %u address 0x%llx command 0x%llx pec %u length %s%llu buffer %s"
               " (%zu bytes) provider %u\n",
               Call.Operation, static_cast<unsigned long long>(Call.SlaveAddress),
               static_cast<unsigned long long>(Call.Command), Call.PecCheck,
               Call.LengthNull ? "NULL/" : "", static_cast<unsigned long long>(Call.Length),
               Call.BufferNull ? "NULL" : "set", Call.Buffer.size(),
               static_cast<unsigned>(Call.Provider));
  std::fprintf(stderr, "script: idle 0x%02x aux 0x%02x data0 0x%02x data1 0x%02x", S.IdleStatus,
               S.AuxStatus, S.Data0, S.Data1);
  // Every scripted attempt is printed, also those the call never reached; the start count below
  // tells how many were used.
  for (const AttemptScript &A : S.Attempts) {
    std::fprintf(stderr, " [polls %u end 0x%02x]", A.PollsBeforeEnd, A.EndStatus);
  }
  std::fprintf(stderr,
               "\nresult 0x%llx expected 0x%llx; length %llu expected %llu; starts %u"
               " expected %u\n",
               static_cast<unsigned long long>(Status), static_cast<unsigned long long>(E.Status),
               static_cast<unsigned long long>(Length != nullptr ? *Length : 0),
               static_cast<unsigned long long>(E.Length), Hw.Starts(), E.Starts);
  // The index fits both buffers: Expect copies Call.Buffer without resizing it, and RunExecute
  // allocates that same size.
  for (size_t Byte = 0; Buffer != nullptr && Byte < E.Buffer.size(); Byte++) {
    if (Buffer[Byte] != E.Buffer[Byte]) {
      std::fprintf(stderr, "buffer[%zu] = 0x%02x, expected 0x%02x\n", Byte, Buffer[Byte],
                   E.Buffer[Byte]);
    }
  }
}

}  // namespace

// Expect sees only the call, never the run, so both sides are derived independently. The caller's
// view is compared first (status, length, buffer), then the starts and the register traffic.
void CheckCall(const ExecuteCall &Call, const ExecuteRun &Run) {
  const ExpectedOutcome E = Expect(Call);
  const EFI_STATUS Status = Run.Status;
  const UINTN *Length = Run.Length.get();
  const uint8_t *Buffer = Run.Buffer.get();
  const ScriptedController &Hw = *Run.Hardware;
  // This hides the Require of Finding.h inside this function, so that the description of the call
  // is printed ahead of the finding.
  auto Require = [&](bool Holds, const char *What) {
    if (!Holds) {
      Describe(Call, E, Run);
      Finding(What);
    }
  };
  // EFI_SUCCESS in AlsoAllowed means there is no second answer. Without that test, a driver
  // returning success where an error is due would pass.
  Require(Status == E.Status || (E.AlsoAllowed != EFI_SUCCESS && Status == E.AlsoAllowed),
          "the result is not the one this operation and controller call for");
  // For a byte write with *Length of 0 both 1 and 0 are accepted; elsewhere only the expected
  // value is.
  if (Length != nullptr) {
    Require(*Length == E.Length || (E.LengthAlsoUnchanged && *Length == Call.Length),
            "*Length does not hold what the operation leaves there");
  }
  // The whole buffer is compared, not just the returned bytes: a 5-byte block read into 10 bytes
  // must leave the last 5 as the caller had them.
  if (Buffer != nullptr && !E.Buffer.empty()) {
    Require(std::memcmp(Buffer, E.Buffer.data(), E.Buffer.size()) == 0,
            "the caller's buffer holds other bytes than the transfer returned");
  }
  Require(Hw.Starts() == E.Starts, "the number of transfers started is wrong");
  CheckPreparationAndCleanup(E, Call, Hw);
}

}  // namespace kbolt::fuzz
