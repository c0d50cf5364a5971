/*
 * Reads QEMU's fw_cfg device byte by byte through a selector port and a data port. Selecting an
 * item starts it from its first byte and each data read advances by one, so reads must follow the
 * item's layout exactly. FwCfgFindFile yields the key to pass to FwCfgSelect; successive FwCfgRead
 * calls then continue where the last one stopped.
 */
#include "qemu/pei/FwCfg.h"

#include "qemu/PortIo.h"

namespace {

constexpr UINT16 FW_CFG_SELECTOR_PORT = 0x510;
constexpr UINT16 FW_CFG_DATA_PORT = 0x511;
constexpr UINT16 FW_CFG_SIGNATURE = 0x0000;
constexpr UINT16 FW_CFG_FILE_DIR = 0x0019;
constexpr UINTN FW_CFG_NAME_SIZE = 56;
// More entries than any machine has: a directory that claims more is not read.
constexpr UINT32 FW_CFG_MAX_FILES = 4096;

UINT32 ReadBigEndian32() {
  UINT32 Value = 0;
  for (int Index = 0; Index < 4; Index++) {
    // The first byte ends up highest: 00 00 01 02 gives 0x102.
    Value = (Value << 8) | PortIn8(FW_CFG_DATA_PORT);
  }
  return Value;
}

UINT16 ReadBigEndian16() {
  // Read in its own statement, as C++ does not fix the order of two reads within one expression.
  const UINT16 High = PortIn8(FW_CFG_DATA_PORT);
  return static_cast<UINT16>((High << 8) | PortIn8(FW_CFG_DATA_PORT));
}

}  // namespace

BOOLEAN FwCfgFindFile(const CHAR8 *Name, UINT32 *Size, UINT16 *Key) {
  PortOut16(FW_CFG_SELECTOR_PORT, FW_CFG_SIGNATURE);
  const CHAR8 Signature[4] = {'Q', 'E', 'M', 'U'};
  for (const CHAR8 Expected : Signature) {
    if (PortIn8(FW_CFG_DATA_PORT) != static_cast<UINT8>(Expected)) {
      return FALSE;
    }
  }
  PortOut16(FW_CFG_SELECTOR_PORT, FW_CFG_FILE_DIR);
  const UINT32 Count = ReadBigEndian32();
  for (UINT32 Entry = 0; Entry < Count && Entry < FW_CFG_MAX_FILES; Entry++) {
    const UINT32 FileSize = ReadBigEndian32();
    const UINT16 Select = ReadBigEndian16();
    ReadBigEndian16();  // reserved
    BOOLEAN Same = TRUE;
    BOOLEAN Ended = FALSE;
    // Consumes the whole name field even after a mismatch, or the next entry would be read from
    // the wrong offset.
    for (UINTN Index = 0; Index < FW_CFG_NAME_SIZE; Index++) {
      const CHAR8 Char = static_cast<CHAR8>(PortIn8(FW_CFG_DATA_PORT));
      if (!Ended && Char != Name[Index]) {
        Same = FALSE;
      }
      // Set after the comparison, so the NUL itself must match; from then on Name is not read past
      // its end.
      Ended = Ended || Char == '\0' || Name[Index] == '\0';
    }
    if (Same) {
      *Size = FileSize;
      *Key = Select;
      return TRUE;
    }
  }
  return FALSE;
}

VOID FwCfgSelect(UINT16 Key) {
  PortOut16(FW_CFG_SELECTOR_PORT, Key);
}

VOID FwCfgRead(VOID *Buffer, UINTN Size) {
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Size; Index++) {
    Bytes[Index] = PortIn8(FW_CFG_DATA_PORT);
  }
}
