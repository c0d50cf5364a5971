// An OVMF code image as kbolt-ovmf understands it: firmware volumes back to back that fill
// the image exactly; in the first one, one volume-image file holding an LZMA-compressed
// GUID-defined section; inside it, among other sections, the PEI volume (the volume with
// the PEI core) and the DXE volume (the volume with the DXE core). Files are added,
// replaced and removed in the DXE volume, PEIMs added to the PEI volume, and everything
// around them is rebuilt: the volume-image section, the compressed stream, the GUID-defined
// section, the file and its checksums. The rest of the image (the SEC volume after the
// first volume) is left as it is.
#pragma once

#include <memory>
#include <optional>

#include "tools/firmware-storage/FirmwareVolume.h"
#include "tools/kbolt-ovmf/LzmaStream.h"

namespace kbolt::ovmf {

// The image is made of firmware storage, read and written by the shared library.
using namespace kbolt::ffs;

struct NamedFile {
  std::string path;  // for messages
  Bytes bytes;
};

// One change to the DXE volume: files added after the last one, files put in place of the
// file with the same name, names whose files go.
struct VolumeEdit {
  std::vector<NamedFile> add;
  std::vector<NamedFile> replace;
  std::vector<GuidBytes> remove;
};

class OvmfImage {
 public:
  // Checks the whole path from the image down to the DXE volume; throws FfsError.
  explicit OvmfImage(Bytes image);

  const FirmwareVolume &DxeVolume() const { return *dxe_; }
  size_t DxeVolumeFree() const { return dxe_->Length() - dxe_->FreeStart(); }
  // The DXE volume's bytes, as they lie in the decompressed stream.
  ByteView DxeVolumeBytes() const;
  // The PEI volume's files (with the apriori file's list), then the DXE volume's, one line
  // each: GUID, type, size, user-interface name, sections; each volume's free space.
  std::string Describe() const;
  // The PEI volume's bytes (empty when the image has none), the machine type of its own
  // images (0 when none says), and the files its apriori file lists.
  ByteView PeiVolumeBytes() const;
  uint16_t PeiMachine() const;
  std::vector<GuidBytes> PeiApriori() const;

  // The image with Files added, in order, each PEIM to the PEI volume and every other file
  // to the DXE volume, each data-aligned as it asks (a pad file fills a gap). Throws
  // FfsError naming the file when one is not an FFS file, repeats a name, asks for
  // more alignment than the volume has, or does not fit; and for a PEIM whose image is not
  // of the machine of the PEI volume's own images (the PEI core skips such a file without
  // a word).
  Bytes Insert(const std::vector<NamedFile> &files) const;
  // The image with Edit made. Files before the first one replaced or removed keep their
  // places; from there on the files are laid out again in their order (the old pad files
  // dropped), a replacement where its predecessor was, the added files last. Throws
  // FfsError as Insert does, and for a name to replace or remove that is not in the
  // volume, the DXE core, or a replacement of another type.
  Bytes Edit(const VolumeEdit &edit) const;

  // The bytes of the DXE (or PEI) volume's file Name, or with Pe32Body the body of its PE32
  // section.
  Bytes Extract(const GuidBytes &name, bool pe32Body) const;

 private:
  static std::string DescribeVolume(const char *what, const FirmwareVolume &fv, ByteView volume);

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
  // An SMM driver runs only where an SMM core dispatches it.
  bool hasSmmCore_ = false;
  size_t peiOffset_ = 0;  // the PEI volume within decoded_, when there is one
  std::unique_ptr<FirmwareVolume> pei_;
};

// The whole commands: read Image (and the files), make the change, read the result back
// and check it, and write Output only when all went well.
void InsertFiles(const std::string &imagePath, const std::vector<std::string> &filePaths,
                 const std::string &outputPath);
void ReplaceFiles(const std::string &imagePath, const std::vector<std::string> &filePaths,
                  const std::string &outputPath);
void RemoveFiles(const std::string &imagePath, const std::vector<std::string> &names,
                 const std::string &outputPath);
void ExtractFile(const std::string &imagePath, const std::string &name, bool pe32Body,
                 const std::string &outputPath);
// Reads Image; throws FfsError whose message starts with the path.
OvmfImage ReadImage(const std::string &imagePath);

}  // namespace kbolt::ovmf
