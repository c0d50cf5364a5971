// Fuzzes kbolt-ovmf's readers with any bytes: the whole OVMF code image path (first volume,
// volume-image file, GUID-defined section, LZMA stream, the DXE volume inside it), a
// firmware volume on its own and a standalone FFS file. Seeded with OVMF's code images, so
// mutations reach every layer. A refusal is a FfsError; any other exception, a crash
// or a sanitizer report is a finding, and so is an accepted structure that reaches past
// the bytes it was read from.
#include <cstddef>
#include <cstdint>

#include "tests/Support/Finding.h"
#include "tools/firmware-storage/FirmwareVolume.h"
#include "tools/kbolt-ovmf/OvmfImage.h"

namespace {

using namespace kbolt::ovmf;

void CheckVolume(const FirmwareVolume &Volume, size_t Available) {
  Require(Volume.Length() <= Available, "a volume was accepted that is longer than its bytes");
  Require(Volume.FilesStart() <= Volume.FreeStart() && Volume.FreeStart() <= Volume.Length(),
          "a volume's files or free space lie outside it");
  size_t End = Volume.FilesStart();
  for (const FfsFile &File : Volume.Files()) {
    Require(File.offset >= End && File.offset <= Volume.FreeStart() &&
                File.size >= EFI_FFS_FILE_HEADER_SIZE &&
                File.size <= Volume.FreeStart() - File.offset,
            "a volume's files overlap, or one reaches past its free space");
    End = File.offset + File.size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const ByteView View(Data, Size);
  try {
    CheckVolume(FirmwareVolume(View), Size);
  } catch (const FfsError &) {
  }
  try {
    const FfsFile File = CheckStandaloneFile(View);
    Require(File.size == Size, "a standalone file was accepted whose size is not its length");
  } catch (const FfsError &) {
  }
  try {
    const OvmfImage Image(Bytes(Data, Data + Size));
    CheckVolume(Image.DxeVolume(), Image.DxeVolume().Length());
    Require(!Image.Describe().empty(), "an accepted image describes nothing");
  } catch (const FfsError &) {
  }
  return 0;
}
