// The soak's calls: an endless stream of random protocol calls drawn from a seed, in
// freestanding code, so that every platform (the host model, the QEMU test host, the SMI
// test client in SMM, the Linux guest's kbolt) draws the same calls itself from (seed,
// first call, count) and no file carries them. The board is q35's: eight zeroed 256-byte
// memories at 0x50-0x57.
//
// The stream opens with the start state's calls, which bring every platform's controller
// to one state: real SMM's SMI test client runs its own check (a quick write, then a byte
// read at 0x50) before any call it is asked for, so every platform runs the same two first.
// Then come the drawn calls; a drawn call some platform cannot carry is left out for all
// and counted.
#pragma once

#include "Base.h"
#include "Soak/SplitMix64.h"
#include "qemu/Plan.h"

// The calls before the drawn ones.
inline constexpr UINT64 SOAK_START_STATE_CALLS = 2;

// Calls larger than the QEMU plan carries (its caller buffer holds at most this many
// bytes) are drawn, then left out.
inline constexpr UINT32 SOAK_PLAN_MAX_BUFFER = PLAN_MAX_BUFFER;
// A scenario line cannot pass a null Buffer with a Length above this (kbolt's parser takes
// the buffer's size from the length and refuses size= beside buffer=null).
inline constexpr UINT64 SOAK_SCENARIO_MAX_BUFFER = 65536;

// Why a drawn call is left out for every platform.
enum class SoakLeftOut : UINT8 { None, PlanBuffer, NullBufferLength };
inline constexpr UINTN SOAK_LEFT_OUT_REASONS = 3;

// One call, as the plan states it, and whether the scenario line passes no pointers at all
// (a quick call written without length= and buffer=).
struct SOAK_CALL {
  PLAN_LINE Line;
  BOOLEAN NoPointers;
};

class SoakCalls {
 public:
  constexpr explicit SoakCalls(UINT64 Seed) : Rng_(Seed) {}

  // The next call of the stream into Call.
  VOID Next(SOAK_CALL &Call);
  // Draws and drops calls until Index() is First (or past it already).
  VOID SkipTo(UINT64 First);
  // The calls handed out so far, the start state's included.
  UINT64 Index() const { return Index_; }
  UINT64 LeftOut(SoakLeftOut Reason) const { return LeftOut_[static_cast<UINTN>(Reason)]; }

 private:
  SplitMix64 Rng_;
  UINT64 Index_ = 0;
  UINT64 LeftOut_[SOAK_LEFT_OUT_REASONS] = {};
};
