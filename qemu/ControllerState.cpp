#include "qemu/ControllerState.h"

#include "SmbusHostRegisters.h"
#include "qemu/DebugConsole.h"
#include "qemu/PortIo.h"
#include "qemu/Q35Platform.h"

namespace {

struct NAMED_REGISTER {
  const CHAR8 *Name;
  UINT8 Offset;
};

constexpr NAMED_REGISTER IO_REGISTERS[] = {
    {"SMB_STATUS", SMB_STATUS},         {"SMB_CONTROL", SMB_CONTROL},
    {"SMB_COMMAND", SMB_COMMAND},       {"SMB_ADDRESS", SMB_ADDRESS},
    {"SMB_DATA0", SMB_DATA0},           {"SMB_DATA1", SMB_DATA1},
    {"SMB_AUX_STATUS", SMB_AUX_STATUS}, {"SMB_AUX_CONTROL", SMB_AUX_CONTROL}};

VOID Field(TextBuffer &Line, const CHAR8 *Name, UINT64 Value, UINTN Digits) {
  Line.Text(" ");
  Line.Text(Name);
  Line.Text("=0x");
  Line.Hex(Value, Digits, FALSE);
}

}  // namespace

VOID NoteControllerState() {
  CHAR8 Storage[256];
  TextBuffer Line(Storage, sizeof(Storage));
  Line.Text("controller at the end:");
  Field(Line, "command", Q35SmbusConfig32(SMB_CFG_COMMAND) & 0xFFFF, 4);
  Field(Line, "host-config", Q35SmbusConfig32(SMB_CFG_HOST_CONFIG) & 0xFF, 2);
  const UINT16 Base = Q35SmbusIoBase();
  if (Base == 0) {
    Line.Text(" (no I/O base)");
  } else {
    for (const NAMED_REGISTER &Register : IO_REGISTERS) {
      Field(Line, Register.Name, PortIn8(static_cast<UINT16>(Base + Register.Offset)), 2);
    }
  }
  ConsoleNote(Line.Data());
}
