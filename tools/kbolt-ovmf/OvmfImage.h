// An OVMF code image as kbolt-ovmf understands it: a first firmware volume whose one
// volume-image file holds an LZMA-compressed GUID-defined section; inside it, among other
// sections, the DXE volume (the volume with the DXE core). Files are added in the DXE
// volume's free space and everything around it is rebuilt: the volume-image section, the
// compressed stream, the GUID-defined section, the file and its checksums. The rest of the
// image (the SEC volume after the first volume) is left as it is.
#pragma once

#include <memory>
#include "tools/kbolt-ovmf/FirmwareVolume.h"

#include "tools/kbolt-ovmf/LzmaStream.h"

namespace kbolt::ovmf {

struct NamedFile {
  std::string path;  // for messages
  Bytes bytes;
};

class OvmfImage {
 public:
  // Checks the whole path from the image down to the DXE volume; throws FirmwareError.
  explicit OvmfImage(Bytes image);

  const FirmwareVolume &DxeVolume() const { return *dxe_; }
  size_t DxeVolumeFree() const { return dxe_->Length() - dxe_->FreeStart(); }
  // The DXE volume's files, one line each: GUID, type, size; then the free space.
  std::string Describe() const;

  // The image with Files added to the DXE volume, in order, each data-aligned as it asks
  // (a pad file fills a gap). Throws FirmwareError naming the file when one is not an FFS
  // file, repeats a name, or does not fit.
  Bytes Insert(const std::vector<NamedFile> &files) const;

 private:
  Bytes image_;
  size_t fileOffset_ = 0;     // the volume-image file in the first volume
  size_t sectionOffset_ = 0;  // its GUID-defined section, from the image start
  size_t sectionHeader_ = 0;  // that section's common header size (4 or 8)
  size_t dataOffset_ = 0;     // DataOffset of the GUID-defined section
  size_t outerFree_ = 0;      // bytes the file may grow to: up to the first volume's end
  LzmaProperties lzma_{};
  Bytes decoded_;
  size_t dxeOffset_ = 0;  // the DXE volume within decoded_
  std::unique_ptr<FirmwareVolume> dxe_;
};

// The whole command: reads Image, adds the files, writes Output only when all went well.
void InsertFiles(const std::string &imagePath, const std::vector<std::string> &filePaths,
                 const std::string &outputPath);

}  // namespace kbolt::ovmf
