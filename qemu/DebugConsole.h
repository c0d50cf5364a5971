// Output of the test host: the debug console (isa-debugcon at port 0x402), which the
// runner reads, and the end of the run through isa-debug-exit.
#pragma once

#include "TextFormat/TextBuffer.h"

inline constexpr UINT16 DEBUG_CONSOLE_PORT = 0x402;
inline constexpr UINT16 DEBUG_EXIT_PORT = 0xF4;
// QEMU exits with (value << 1) | 1: 33 for pass, 35 for fail.
inline constexpr UINT32 RUN_PASS = 0x10;
inline constexpr UINT32 RUN_FAIL = 0x11;

VOID ConsoleWrite(const CHAR8 *Text, UINTN Length);
// One event line: the buffer's text and a newline.
VOID ConsoleLine(const TextBuffer &Line);
// A line for people, not for the event stream: "kbolt-qemu: " and the text.
VOID ConsoleNote(const CHAR8 *Text);
VOID ConsoleNoteStatus(const CHAR8 *Text, UINT64 Status);

// Ends the QEMU run; never returns.
[[noreturn]] VOID EndRun(UINT32 Result);
// Ends the run as failed after the line "kbolt-qemu: FAIL: <Reason>" (and, with a status,
// a note naming it first).
[[noreturn]] VOID FailRun(const CHAR8 *Reason);
[[noreturn]] VOID FailRunStatus(const CHAR8 *Reason, UINT64 Status);
