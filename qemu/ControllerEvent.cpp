/*
 * Writes a controller state as one JSON object, with numbers in decimal.
 */
#include "qemu/ControllerState.h"

namespace {

VOID Field(TextBuffer &Out, const CHAR8 *Name, UINT64 Value) {
  Out.Char(',');
  Out.JsonString(Name);
  Out.Char(':');
  Out.Unsigned(Value);
}

}  // namespace

VOID BuildControllerEvent(TextBuffer &Out, const CONTROLLER_STATE &State) {
  Out.Text("{\"event\":\"controller\"");
  Field(Out, "io_base", State.IoBase);
  Field(Out, "SMB_CFG_COMMAND", State.Command);
  Field(Out, "SMB_CFG_HOST_CONFIG", State.HostConfig);
  // Without an I/O base the registers were never read, so their zeros are left out rather than
  // shown as values.
  for (UINTN Index = 0; State.IoBase != 0 && Index < CONTROLLER_REGISTERS; Index++) {
    Field(Out, gControllerRegisters[Index].Name, State.Registers[Index]);
  }
  Out.Char('}');
}
