// Fuzzes the readers of firmware storage that the packaging and its tests use, with any
// bytes: kbolt-ffs's check of an FFS file it is asked to put into a volume and of a PE32+
// image it is asked to wrap, and the tests' own decoder of volumes and files (the judge of
// kbolt-ffs's output, which must not itself fail on what it judges). Seeded with the built
// KestrelBolt.ffs, KestrelBolt.fv and KestrelBolt.efi and the rig's files.
//
// Beyond crashes and sanitizer reports: a file kbolt-ffs takes must come out in the volume
// byte for byte, 8-byte aligned with its data on the alignment it declares, and the
// decoder must find it there; an image kbolt-ffs takes must give a file the decoder reads
// without a problem.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/Support/Finding.h"
#include "tests/tools/kbolt-ffs/FirmwareFileDecoder.h"
#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FirmwareStorage.h"
#include "tools/kbolt-ffs/FfsFile.h"
#include "tools/kbolt-ffs/PeImage.h"
#include "tools/kbolt-ffs/Volume.h"

namespace {

using kbolt::ffs::Bytes;
using kbolt::ffs::FfsError;

size_t DataAlignment(uint8_t Attributes) {
  return kbolt::ffs::kDataAlignments[(Attributes >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT) & 7];
}

void PutIntoVolume(const Bytes &File) {
  kbolt::ffs::VolumeContents Contents;
  Contents.files.push_back({"fuzz.ffs", File});
  Bytes Volume;
  try {
    Volume = kbolt::ffs::BuildVolume(Contents);
  } catch (const FfsError &) {
    return;
  }
  kbolt::test::Problems Problems;
  const kbolt::test::DecodedVolume Decoded = kbolt::test::DecodeVolume(Volume, Problems);
  bool Found = false;
  for (const kbolt::test::DecodedFile &Entry : Decoded.files) {
    if (std::memcmp(Entry.name.data(), File.data(), 16) != 0 || Entry.size != File.size()) {
      continue;
    }
    Require(Entry.offset % 8 == 0 && (Entry.offset + 24) % DataAlignment(File[19]) == 0,
            "a file lands off the 8-byte grid or its data off its declared alignment");
    Require(Entry.offset + File.size() <= Volume.size() &&
                std::memcmp(Volume.data() + Entry.offset, File.data(), File.size()) == 0,
            "a file taken into a volume does not come out byte for byte");
    Found = true;
  }
  Require(Found, "the decoder does not find the file kbolt-ffs put into the volume");
}

void WrapImage(const Bytes &Image) {
  try {
    kbolt::ffs::InspectPe32PlusImage(Image, "fuzz.efi");
  } catch (const FfsError &) {
    return;
  }
  kbolt::ffs::FileContents Contents;
  Contents.name.fill(0x5A);
  Contents.image = Image;
  Contents.image_path = "fuzz.efi";
  Contents.ui_name = "Fuzz";
  Bytes File;
  try {
    File = kbolt::ffs::BuildFfsFile(Contents);
  } catch (const FfsError &) {
    return;  // an image too large for a file
  }
  kbolt::test::Problems Problems;
  kbolt::test::DecodeFile(File, Problems);
  if (Problems.Any()) {
    Finding(("the decoder finds problems in a file made from an image kbolt-ffs took: " +
             Problems.Text())
                .c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const Bytes Input(Data, Data + Size);
  kbolt::test::Problems Problems;
  kbolt::test::DecodeVolume(Input, Problems);
  kbolt::test::DecodeFile(Input, Problems);
  kbolt::test::DecodeDepex(Input, Problems);
  kbolt::test::DecodeUcs2(Input, Size % 7, Problems);
  PutIntoVolume(Input);
  WrapImage(Input);
  return 0;
}
