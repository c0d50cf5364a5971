#include "tools/kbolt-ovmf/OvmfImage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace kbolt::ovmf {
namespace {

const Guid LZMA_SECTION_GUID = ParseGuid("EE4E5898-3914-4259-9D6E-DC7BD79403CF");
constexpr uint16_t GUIDED_PROCESSING_REQUIRED = 0x01;
constexpr size_t SECTION_SIZE_LIMIT = 0xFFFFFF;

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw FirmwareError(path + ": cannot be read");
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A pad file of Size bytes (header included) at Offset.
void WritePadFile(Bytes &volume, size_t offset, size_t size) {
  std::fill_n(volume.begin() + offset, FILE_HEADER_SIZE, 0);
  std::fill_n(volume.begin() + offset + FILE_HEADER_SIZE, size - FILE_HEADER_SIZE, 0xFF);
  volume[offset + 18] = FILE_TYPE_PAD;
  volume[offset + 19] = 0;
  WriteLe(volume, offset + 20, 3, size);
  volume[offset + 23] = 0xF8;
  SealFile(volume, offset);
}

const char *TypeName(uint8_t type) {
  switch (type) {
    case 0x01:
      return "raw";
    case 0x02:
      return "freeform";
    case 0x03:
      return "sec-core";
    case 0x04:
      return "pei-core";
    case FILE_TYPE_DXE_CORE:
      return "dxe-core";
    case 0x06:
      return "peim";
    case FILE_TYPE_DRIVER:
      return "driver";
    case 0x08:
      return "combined-peim-driver";
    case FILE_TYPE_APPLICATION:
      return "application";
    case FILE_TYPE_SMM:
      return "smm";
    case FILE_TYPE_VOLUME_IMAGE:
      return "volume-image";
    case 0x0C:
      return "combined-smm-dxe";
    case 0x0D:
      return "smm-core";
    case FILE_TYPE_PAD:
      return "pad";
    default:
      return "other";
  }
}

}  // namespace

OvmfImage::OvmfImage(Bytes image) : image_(std::move(image)) {
  const ByteView view(image_);
  const FirmwareVolume outer = [&] {
    try {
      return FirmwareVolume(view);
    } catch (const FirmwareError &error) {
      throw FirmwareError(std::string("not an OVMF code image: ") + error.what());
    }
  }();
  const FfsFile *compressed = nullptr;
  for (const FfsFile &file : outer.Files()) {
    if (file.type == FILE_TYPE_VOLUME_IMAGE) {
      if (compressed != nullptr) {
        throw FirmwareError("the first volume holds more than one volume-image file");
      }
      compressed = &file;
    }
  }
  if (compressed == nullptr) {
    throw FirmwareError("not an OVMF code image: the first volume has no volume-image file");
  }
  if (compressed != &outer.Files().back()) {
    throw FirmwareError("the volume-image file is not the last file of the first volume");
  }
  fileOffset_ = compressed->offset;
  outerFree_ = outer.Length() - fileOffset_;

  const std::vector<Section> sections =
      ReadSections(view, compressed->DataOffset(), compressed->DataOffset(),
                   compressed->offset + compressed->size);
  if (sections.size() != 1 || sections[0].type != SECTION_GUID_DEFINED) {
    throw FirmwareError("the volume-image file is not one GUID-defined section");
  }
  const Section &guided = sections[0];
  sectionOffset_ = guided.offset;
  sectionHeader_ = guided.header;
  if (guided.size < guided.header + 20) {
    throw FirmwareError("the GUID-defined section is too short for its header");
  }
  Guid definition;
  std::copy_n(view.begin() + guided.offset + guided.header, 16, definition.begin());
  if (definition != LZMA_SECTION_GUID) {
    throw FirmwareError("the GUID-defined section is " + FormatGuid(definition) +
                        ", not LZMA (EE4E5898-3914-4259-9D6E-DC7BD79403CF)");
  }
  dataOffset_ = ReadLe(view, guided.offset + guided.header + 16, 2);
  const uint16_t attributes = ReadLe(view, guided.offset + guided.header + 18, 2);
  if ((attributes & GUIDED_PROCESSING_REQUIRED) == 0) {
    throw FirmwareError("the LZMA section is not marked \"processing required\"");
  }
  if (dataOffset_ < guided.header + 20 || dataOffset_ > guided.size) {
    throw FirmwareError("the LZMA section's data offset " + Hex(dataOffset_) + " is not valid");
  }
  decoded_ =
      LzmaDecode(view.subspan(guided.offset + dataOffset_, guided.size - dataOffset_), lzma_);

  const ByteView inner(decoded_);
  for (const Section &section : ReadSections(inner, 0, 0, inner.size())) {
    if (section.type != SECTION_VOLUME_IMAGE) {
      continue;
    }
    const size_t start = section.offset + section.header;
    auto volume =
        std::make_unique<FirmwareVolume>(inner.subspan(start, section.size - section.header));
    bool hasDxeCore = false;
    for (const FfsFile &file : volume->Files()) {
      hasDxeCore = hasDxeCore || file.type == FILE_TYPE_DXE_CORE;
    }
    if (!hasDxeCore) {
      continue;
    }
    if (dxe_) {
      throw FirmwareError("more than one volume holds a DXE core");
    }
    dxeOffset_ = start;
    dxe_ = std::move(volume);
  }
  if (!dxe_) {
    throw FirmwareError("the compressed volume holds no volume with a DXE core");
  }
}

std::string OvmfImage::Describe() const {
  std::string text = "DXE volume";
  if (dxe_->HasName()) {
    text += ' ';  // not " " + ...: GCC 12 at -O3 warns of an overlapping copy (-Wrestrict)
    text += FormatGuid(dxe_->Name());
  }
  text += ": " + Hex(dxe_->Length()) + " bytes, " + std::to_string(dxe_->Files().size()) +
          " files, " + Hex(DxeVolumeFree()) + " bytes free\n";
  for (const FfsFile &file : dxe_->Files()) {
    text += FormatGuid(file.name) + " " + TypeName(file.type) + " " + Hex(file.size) + "\n";
  }
  return text;
}

Bytes OvmfImage::Insert(const std::vector<NamedFile> &files) const {
  Bytes volume(decoded_.begin() + dxeOffset_, decoded_.begin() + dxeOffset_ + dxe_->Length());
  std::set<Guid> names;
  for (const FfsFile &file : dxe_->Files()) {
    names.insert(file.name);
  }
  size_t offset = dxe_->FreeStart();
  for (const NamedFile &named : files) {
    FfsFile file;
    try {
      file = CheckStandaloneFile(named.bytes);
    } catch (const FirmwareError &error) {
      throw FirmwareError(named.path + ": " + error.what());
    }
    if (!names.insert(file.name).second) {
      throw FirmwareError(named.path + ": the DXE volume already has a file " +
                          FormatGuid(file.name));
    }
    // The file's data lands aligned as it asks, relative to the volume; a gap too small for
    // a pad file's header is widened by one more alignment step.
    const size_t alignment = std::max(FileDataAlignment(file.attributes), FILE_ALIGNMENT);
    size_t start = offset;
    if ((start + FILE_HEADER_SIZE) % alignment != 0) {
      start = AlignUp(offset + FILE_HEADER_SIZE, alignment) - FILE_HEADER_SIZE;
      while (start - offset < FILE_HEADER_SIZE) {
        start += alignment;
      }
    }
    const size_t end = start + named.bytes.size();
    if (end > volume.size()) {
      throw FirmwareError(named.path + ": no room: the DXE volume has " +
                          Hex(volume.size() - std::min(offset, volume.size())) +
                          " bytes free, this file needs " + Hex(end - offset));
    }
    if (start != offset) {
      WritePadFile(volume, offset, start - offset);
    }
    std::copy(named.bytes.begin(), named.bytes.end(), volume.begin() + start);
    offset = AlignUp(end, FILE_ALIGNMENT);
  }

  Bytes decoded = decoded_;
  std::copy(volume.begin(), volume.end(), decoded.begin() + dxeOffset_);
  const Bytes stream = LzmaEncode(decoded, lzma_);

  Bytes section(image_.begin() + sectionOffset_, image_.begin() + sectionOffset_ + dataOffset_);
  section.insert(section.end(), stream.begin(), stream.end());
  if (sectionHeader_ != 4 || section.size() > SECTION_SIZE_LIMIT) {
    throw FirmwareError(
        "the recompressed section needs an extended header, which this tool "
        "does not write");
  }
  WriteLe(section, 0, 3, section.size());
  const size_t fileSize = FILE_HEADER_SIZE + section.size();
  if (fileSize > outerFree_) {
    throw FirmwareError("no room: the recompressed volume (" + Hex(fileSize) +
                        " bytes) does not fit the first volume's " + Hex(outerFree_));
  }
  Bytes image = image_;
  std::fill(image.begin() + fileOffset_, image.begin() + fileOffset_ + outerFree_, 0xFF);
  std::copy_n(image_.begin() + fileOffset_, FILE_HEADER_SIZE, image.begin() + fileOffset_);
  WriteLe(image, fileOffset_ + 20, 3, fileSize);
  std::copy(section.begin(), section.end(), image.begin() + fileOffset_ + FILE_HEADER_SIZE);
  SealFile(image, fileOffset_);
  return image;
}

void InsertFiles(const std::string &imagePath, const std::vector<std::string> &filePaths,
                 const std::string &outputPath) {
  std::unique_ptr<OvmfImage> image;
  try {
    image = std::make_unique<OvmfImage>(ReadFile(imagePath));
  } catch (const FirmwareError &error) {
    const std::string what = error.what();
    throw FirmwareError(what.rfind(imagePath + ":", 0) == 0 ? what : imagePath + ": " + what);
  }
  std::vector<NamedFile> files;
  for (const std::string &path : filePaths) {
    files.push_back({path, ReadFile(path)});
  }
  Bytes output = image->Insert(files);
  // The result is read back the way it was read, so that a fault of this tool never
  // becomes an image that does not boot.
  try {
    const OvmfImage check(output);
    if (check.DxeVolume().Files().size() < image->DxeVolume().Files().size() + files.size()) {
      throw FirmwareError("the added files are not all there");
    }
  } catch (const FirmwareError &error) {
    throw FirmwareError(outputPath + ": the new image does not read back: " + error.what());
  }
  const std::string temporary = outputPath + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(output.data()),
              static_cast<std::streamsize>(output.size()));
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw FirmwareError(outputPath + ": cannot be written");
    }
  }
  std::error_code code;
  std::filesystem::rename(temporary, outputPath, code);
  if (code) {
    std::filesystem::remove(temporary, code);
    throw FirmwareError(outputPath + ": cannot be written");
  }
}

}  // namespace kbolt::ovmf
