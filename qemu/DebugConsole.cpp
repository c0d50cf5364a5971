#include "qemu/DebugConsole.h"

#include "TextFormat/StatusNames.h"
#include "qemu/PortIo.h"

VOID ConsoleWrite(const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    PortOut8(DEBUG_CONSOLE_PORT, static_cast<UINT8>(Text[Index]));
  }
}

VOID ConsoleLine(const TextBuffer &Line) {
  ConsoleWrite(Line.Data(), Line.Length());
  ConsoleWrite("\n", 1);
}

VOID ConsoleNote(const CHAR8 *Text) {
  ConsoleWrite("kbolt-qemu: ", 12);
  ConsoleWrite(Text, AsciiLength(Text));
  ConsoleWrite("\n", 1);
}

VOID ConsoleNoteStatus(const CHAR8 *Text, UINT64 Status) {
  CHAR8 Storage[256];
  TextBuffer Line(Storage, sizeof(Storage));
  Line.Text(Text);
  Line.Text(": ");
  AppendStatus(Line, Status);
  ConsoleNote(Line.Data());
}

VOID EndRun(UINT32 Result) {
  PortOut32(DEBUG_EXIT_PORT, Result);
  // isa-debug-exit ends QEMU at once; without it the run stays here until the runner's
  // timeout rather than going back to the boot manager's menu.
  for (;;) {
    __asm__ __volatile__("cli; hlt");
  }
}

VOID FailRun(const CHAR8 *Reason) {
  CHAR8 Storage[256];
  TextBuffer Note(Storage, sizeof(Storage));
  Note.Text("FAIL: ");
  Note.Text(Reason);
  ConsoleNote(Note.Data());
  EndRun(RUN_FAIL);
}

VOID FailRunStatus(const CHAR8 *Reason, UINT64 Status) {
  ConsoleNoteStatus(Reason, Status);
  FailRun(Reason);
}
