/*
 * Opens an OVMF code image down to its PEI and DXE volumes, changes their files and builds the
 * image back up around them. The constructor walks inwards (first volume, volume-image file, LZMA
 * section, decompressed stream) and keeps the offsets, the LZMA properties and the decompressed
 * bytes. Edit works outwards again from that saved state, on copies, so the object still describes
 * the image as it was read. The commands at the end load their inputs, call Edit, and hand the
 * result to CheckAndWrite, which parses it as a new OvmfImage before the output is written.
 * Failures travel as FfsError, and the outer layers add the path they concern.
 */
#include "tools/kbolt-ovmf/OvmfImage.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FileIo.h"

namespace kbolt::ovmf {
namespace {

const GuidBytes LZMA_SECTION_GUID = ParseGuid("EE4E5898-3914-4259-9D6E-DC7BD79403CF");
constexpr size_t SECTION_SIZE_LIMIT = EFI_SECTION_SIZE_EXTENDED;

// Bounds the volumes an image is made of; OVMF's have two.
constexpr size_t VOLUME_LIMIT = 64;

// The image is firmware volumes back to back: the reset vector sits in the last bytes of
// the last one, so an image cut short (or with bytes after it) cannot boot.
void CheckVolumesFillImage(ByteView image) {
  size_t offset = 0;
  // Volumes of 0x1AC000 and 0x34000 bytes take offset to 0x1E0000, which must be the image size.
  // When the count limit ends the loop early, offset is still short of the end and the comparison
  // below refuses the image.
  for (size_t count = 0; offset < image.size() && count < VOLUME_LIMIT; count++) {
    try {
      offset += FirmwareVolume(image.subspan(offset)).Length();
    } catch (const FfsError &error) {
      throw FfsError("not an OVMF code image: the volume at " + Hex(offset) +
                     (offset == 0 ? std::string() : " (after the first)") + ": " + error.what());
    }
  }
  if (offset != image.size()) {
    throw FfsError("not an OVMF code image: its volumes end at " + Hex(offset) +
                   ", the image has " + Hex(image.size()) + " bytes");
  }
}

const char *SectionTypeName(uint8_t type) {
  switch (type) {
    case EFI_SECTION_COMPRESSION:
      return "compression";
    case EFI_SECTION_GUID_DEFINED:
      return "guid-defined";
    case EFI_SECTION_DISPOSABLE:
      return "disposable";
    case EFI_SECTION_PE32:
      return "pe32";
    case EFI_SECTION_PIC:
      return "pic";
    case EFI_SECTION_TE:
      return "te";
    case EFI_SECTION_DXE_DEPEX:
      return "dxe-depex";
    case EFI_SECTION_VERSION:
      return "version";
    case EFI_SECTION_USER_INTERFACE:
      return "ui";
    case EFI_SECTION_COMPATIBILITY16:
      return "compatibility16";
    case EFI_SECTION_FIRMWARE_VOLUME_IMAGE:
      return "volume-image";
    case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
      return "freeform-subtype-guid";
    case EFI_SECTION_RAW:
      return "raw";
    case EFI_SECTION_PEI_DEPEX:
      return "pei-depex";
    case EFI_SECTION_SMM_DEPEX:
      return "smm-depex";
    // A type without a name here is still listed, so that Describe can go through volumes holding
    // files or sections this tool has no word for.
    default:
      return "other";
  }
}

// Files of these types hold sections; the others (raw, pad) hold bytes of their own.
bool HasSections(uint8_t type) {
  return type != EFI_FV_FILETYPE_RAW && type != EFI_FV_FILETYPE_FFS_PAD;
}

// A user-interface name as printable ASCII, other characters as '?'.
std::string Ucs2Name(ByteView body) {
  std::string name;
  // Units are two bytes, low byte first, and a zero unit ends the name: 41 00 62 00 00 00 gives
  // "Ab", and E9 00 gives '?'. An odd last byte is ignored, since index + 1 must be inside the
  // body.
  for (size_t index = 0; index + 1 < body.size(); index += 2) {
    const uint16_t unit = static_cast<uint16_t>(body[index] | body[index + 1] << 8);
    if (unit == 0) {
      break;
    }
    name += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
  }
  return name;
}

// The machine of a PE32 or TE image; 0 when the bytes are neither.
uint16_t ImageMachine(ByteView body) {
  // The minimum of 0x40 bytes covers the four-byte read at 0x3C and also keeps body.size() - 6
  // below from wrapping around.
  if (body.size() >= 0x40 && body[0] == 'M' && body[1] == 'Z') {
    const size_t pe = ReadLe(body, 0x3C, 4);
    // Six bytes must fit from pe on: the four of the signature and the two of the machine. With pe
    // at 0x80 the machine is read at 0x84, so the body must have at least 0x86 bytes.
    if (pe <= body.size() - 6 && body[pe] == 'P' && body[pe + 1] == 'E' && body[pe + 2] == 0 &&
        body[pe + 3] == 0) {
      return static_cast<uint16_t>(ReadLe(body, pe + 4, 2));
    }
    return 0;
  }
  // A TE image has no DOS header; its machine field follows the two signature bytes directly.
  if (body.size() >= 4 && body[0] == 'V' && body[1] == 'Z') {
    return static_cast<uint16_t>(ReadLe(body, 2, 2));
  }
  return 0;
}

// The machine of the file's first PE32 or TE section; 0 when it has none that reads.
uint16_t FileMachine(ByteView volume, const FfsFile &file) {
  // Sections that do not read count as "no machine" instead of an error, which lets PeiMachine go
  // on to the next file.
  try {
    for (const Section &section :
         ReadSections(volume, file.DataOffset(), file.DataOffset(), file.offset + file.size)) {
      // The first image section decides, even when ImageMachine gives 0 for it. Section offsets
      // count from the start of the volume, not of the file, so the body is cut out of the volume.
      if (section.type == EFI_SECTION_PE32 || section.type == EFI_SECTION_TE) {
        return ImageMachine(
            volume.subspan(section.offset + section.header, section.size - section.header));
      }
    }
  } catch (const FfsError &) {
  }
  return 0;
}

// Lays Files out in Volume from Offset, each data-aligned as it asks, a pad file in each
// gap; throws FfsError naming the file that does not fit.
void LayOut(Bytes &volume, size_t offset, const std::vector<NamedFile> &files,
            const char *volumeName) {
  for (const NamedFile &named : files) {
    // Byte 19 of an FFS header is the attributes byte, which encodes the data alignment. Files
    // must have passed CheckStandaloneFile or come from a parsed volume before they get here, as
    // nothing checks that the byte exists.
    const size_t alignment = std::max(FileDataAlignment(named.bytes[19]), EFI_FFS_FILE_ALIGNMENT);
    // The alignment is that of the data behind the header, not of the header itself: with a
    // 24-byte header, a file starting at 0x48 has its data at 0x60.
    const size_t start = PlaceFile(offset, alignment);
    const size_t end = start + named.bytes.size();
    if (end > volume.size()) {
      // Aligning the previous file's end can carry offset past the end of the volume, so std::min
      // keeps the free size from wrapping to a huge number. The size needed counts from offset and
      // so includes the gap before the file.
      throw FfsError(named.path + ": no room: the " + volumeName + " volume has " +
                     Hex(volume.size() - std::min(offset, volume.size())) +
                     " bytes free, this file needs " + Hex(end - offset));
    }
    if (start != offset) {
      WritePadFile(volume, offset, start - offset);
    }
    std::copy(named.bytes.begin(), named.bytes.end(), volume.begin() + start);
    // The next header has to start on a file boundary. The few bytes skipped here are not written,
    // so they keep what the caller put there; Edit fills the DXE area with 0xFF beforehand for
    // this reason.
    offset = AlignUp(end, EFI_FFS_FILE_ALIGNMENT);
  }
}

// The apriori file of a PEI volume: the files the PEI core dispatches first, in order.
const GuidBytes PEI_APRIORI_FILE_GUID = ParseGuid("1B45CC0A-156A-428A-AF62-49864DA0E6E6");
constexpr uint8_t SECTION_RAW = 0x19;

const char *TypeName(uint8_t type) {
  switch (type) {
    case EFI_FV_FILETYPE_RAW:
      return "raw";
    case EFI_FV_FILETYPE_FREEFORM:
      return "freeform";
    case EFI_FV_FILETYPE_SECURITY_CORE:
      return "sec-core";
    case EFI_FV_FILETYPE_PEI_CORE:
      return "pei-core";
    case EFI_FV_FILETYPE_DXE_CORE:
      return "dxe-core";
    case EFI_FV_FILETYPE_PEIM:
      return "peim";
    case EFI_FV_FILETYPE_DRIVER:
      return "driver";
    case EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER:
      return "combined-peim-driver";
    case EFI_FV_FILETYPE_APPLICATION:
      return "application";
    case EFI_FV_FILETYPE_SMM:
      return "smm";
    case EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE:
      return "volume-image";
    case EFI_FV_FILETYPE_COMBINED_SMM_DXE:
      return "combined-smm-dxe";
    case EFI_FV_FILETYPE_SMM_CORE:
      return "smm-core";
    case EFI_FV_FILETYPE_FFS_PAD:
      return "pad";
    default:
      return "other";
  }
}

}  // namespace

// The bytes are moved into image_ before anything is parsed, because the offsets saved below index
// image_ and Edit copies from it later. A constructed object has a DXE volume for certain, while
// pei_ may stay null.
OvmfImage::OvmfImage(Bytes image) : image_(std::move(image)) {
  const ByteView view(image_);
  CheckVolumesFillImage(view);
  // The lambda lets outer be const and still gives an error its prefix. For an empty image this is
  // the first attempt to open a volume, since the loop in CheckVolumesFillImage does not run.
  const FirmwareVolume outer = [&] {
    try {
      return FirmwareVolume(view);
    } catch (const FfsError &error) {
      throw FfsError(std::string("not an OVMF code image: ") + error.what());
    }
  }();
  const FfsFile *compressed = nullptr;
  for (const FfsFile &file : outer.Files()) {
    if (file.type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
      if (compressed != nullptr) {
        throw FfsError("the first volume holds more than one volume-image file");
      }
      compressed = &file;
    }
  }
  if (compressed == nullptr) {
    throw FfsError("not an OVMF code image: the first volume has no volume-image file");
  }
  // Edit may make this file longer or shorter and clears everything from its start to the end of
  // the volume, so a file behind it would be overwritten.
  if (compressed != &outer.Files().back()) {
    throw FfsError("the volume-image file is not the last file of the first volume");
  }
  fileOffset_ = compressed->offset;
  // Counts the file's present bytes too, as they are reused: a file at 0x48 in a volume of
  // 0x1AC000 bytes may grow to 0x1ABFB8.
  outerFree_ = outer.Length() - fileOffset_;

  const std::vector<Section> sections =
      ReadSections(view, compressed->DataOffset(), compressed->DataOffset(),
                   compressed->offset + compressed->size);
  // Edit writes back this one section as the whole content of the file, so a second section would
  // be lost.
  if (sections.size() != 1 || sections[0].type != EFI_SECTION_GUID_DEFINED) {
    throw FfsError("the volume-image file is not one GUID-defined section");
  }
  const Section &guided = sections[0];
  sectionOffset_ = guided.offset;
  sectionHeader_ = guided.header;
  // After the common header come 20 bytes: a 16-byte GUID, a 2-byte data offset and 2 bytes of
  // attributes. They must be present before they are read.
  if (guided.size < guided.header + 20) {
    throw FfsError("the GUID-defined section is too short for its header");
  }
  GuidBytes definition;
  std::copy_n(view.begin() + guided.offset + guided.header, 16, definition.begin());
  if (definition != LZMA_SECTION_GUID) {
    throw FfsError("the GUID-defined section is " + FormatGuid(definition) +
                   ", not LZMA (EE4E5898-3914-4259-9D6E-DC7BD79403CF)");
  }
  dataOffset_ = ReadLe(view, guided.offset + guided.header + 16, 2);
  const uint16_t attributes = ReadLe(view, guided.offset + guided.header + 18, 2);
  if ((attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) == 0) {
    throw FfsError("the LZMA section is not marked \"processing required\"");
  }
  // The data offset counts from the start of the section. With a 4-byte common header the smallest
  // valid value is 24; a larger one leaves room for extra header bytes, which Edit carries over
  // unchanged.
  if (dataOffset_ < guided.header + 20 || dataOffset_ > guided.size) {
    throw FfsError("the LZMA section's data offset " + Hex(dataOffset_) + " is not valid");
  }
  // LzmaDecode also fills lzma_, and Edit encodes with the same properties and dictionary size.
  decoded_ =
      LzmaDecode(view.subspan(guided.offset + dataOffset_, guided.size - dataOffset_), lzma_);

  const ByteView inner(decoded_);
  for (const Section &section : ReadSections(inner, 0, 0, inner.size())) {
    if (section.type != EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      continue;
    }
    // The volume starts behind the section header. This offset within decoded_ is where Edit later
    // copies the changed volume back.
    const size_t start = section.offset + section.header;
    auto volume =
        std::make_unique<FirmwareVolume>(inner.subspan(start, section.size - section.header));
    bool hasDxeCore = false;
    bool hasPeiCore = false;
    for (const FfsFile &file : volume->Files()) {
      hasDxeCore = hasDxeCore || file.type == EFI_FV_FILETYPE_DXE_CORE;
      // Unlike the two local flags, this one adds up over all the volumes, so an SMM core counts
      // even when it lies in a volume that is otherwise skipped.
      hasSmmCore_ = hasSmmCore_ || file.type == EFI_FV_FILETYPE_SMM_CORE;
      hasPeiCore = hasPeiCore || file.type == EFI_FV_FILETYPE_PEI_CORE;
    }
    // A volume holding both cores is taken as the DXE volume, and pei_ is not set from it.
    if (hasPeiCore && !hasDxeCore) {
      if (pei_) {
        throw FfsError("more than one volume holds a PEI core");
      }
      peiOffset_ = start;
      pei_ = std::move(volume);
      continue;
    }
    // Volumes with neither core are not kept as objects; their bytes stay in decoded_ and go back
    // into the stream as they were.
    if (!hasDxeCore) {
      continue;
    }
    if (dxe_) {
      throw FfsError("more than one volume holds a DXE core");
    }
    dxeOffset_ = start;
    dxe_ = std::move(volume);
  }
  if (!dxe_) {
    throw FfsError("the compressed volume holds no volume with a DXE core");
  }
}

ByteView OvmfImage::DxeVolumeBytes() const {
  // A view into decoded_, valid as long as this object keeps that buffer. Offsets of the files in
  // dxe_ count from its start.
  return ByteView(decoded_).subspan(dxeOffset_, dxe_->Length());
}

ByteView OvmfImage::PeiVolumeBytes() const {
  return pei_ ? ByteView(decoded_).subspan(peiOffset_, pei_->Length()) : ByteView();
}

uint16_t OvmfImage::PeiMachine() const {
  if (!pei_) {
    return 0;
  }
  // The PEI core's own machine; a PEIM's where the core's image does not say.
  for (const uint8_t type : {EFI_FV_FILETYPE_PEI_CORE, EFI_FV_FILETYPE_PEIM}) {
    for (const FfsFile &file : pei_->Files()) {
      // Zero means that the file has another type or that its image does not say; in both cases
      // the search goes on, first through the PEI core files and then through the PEIMs.
      const uint16_t machine = file.type == type ? FileMachine(PeiVolumeBytes(), file) : 0;
      if (machine != 0) {
        return machine;
      }
    }
  }
  return 0;
}

std::vector<GuidBytes> OvmfImage::PeiApriori() const {
  std::vector<GuidBytes> list;
  if (!pei_) {
    return list;
  }
  const ByteView volume = PeiVolumeBytes();
  for (const FfsFile &file : pei_->Files()) {
    if (file.name != PEI_APRIORI_FILE_GUID) {
      continue;
    }
    // Nothing is caught here, unlike in FileMachine: an FfsError from reading the apriori file's
    // sections reaches the caller, Describe included.
    for (const Section &section :
         ReadSections(volume, file.DataOffset(), file.DataOffset(), file.offset + file.size)) {
      if (section.type != SECTION_RAW) {
        continue;
      }
      // The section body is a plain array of 16-byte GUIDs: a section of 0x24 bytes with a 4-byte
      // header gives two. A remainder shorter than 16 bytes is ignored. The order is kept, as it
      // is the dispatch order.
      for (size_t at = section.offset + section.header; at + 16 <= section.offset + section.size;
           at += 16) {
        GuidBytes name;
        std::copy_n(volume.begin() + at, name.size(), name.begin());
        list.push_back(name);
      }
    }
  }
  return list;
}

std::string OvmfImage::Describe() const {
  std::string text;
  if (pei_) {
    text += DescribeVolume("PEI", *pei_, PeiVolumeBytes());
    text += "PEI apriori file:";
    for (const GuidBytes &name : PeiApriori()) {
      text += ' ';
      text += FormatGuid(name);
    }
    text += "\n";
  }
  return text + DescribeVolume("DXE", *dxe_, DxeVolumeBytes());
}

// Both arguments must describe the same volume, because the file offsets from fv are used to index
// the bytes in volume.
std::string OvmfImage::DescribeVolume(const char *what, const FirmwareVolume &fv, ByteView volume) {
  std::string text = std::string(what) + " volume";
  if (fv.HasName()) {
    text += ' ';  // not " " + ...: GCC 12 at -O3 warns of an overlapping copy (-Wrestrict)
    text += FormatGuid(fv.Name());
  }
  text += ": " + Hex(fv.Length()) + " bytes, " + std::to_string(fv.Files().size()) + " files, " +
          Hex(fv.Length() - fv.FreeStart()) + " bytes free, aligned to " + Hex(fv.Alignment()) +
          "\n";
  for (const FfsFile &file : fv.Files()) {
    std::string name = "-";
    std::string sections = "-";
    if (HasSections(file.type)) {
      try {
        // The "-" stays only for file types that hold no sections. Clearing it first also lets the
        // empty test below decide where a comma goes.
        sections.clear();
        for (const Section &section :
             ReadSections(volume, file.DataOffset(), file.DataOffset(), file.offset + file.size)) {
          sections += (sections.empty() ? "" : ",") + std::string(SectionTypeName(section.type));
          if (section.type == EFI_SECTION_USER_INTERFACE) {
            name = '"' +
                   Ucs2Name(volume.subspan(section.offset + section.header,
                                           section.size - section.header)) +
                   '"';
          }
        }
      } catch (const FfsError &) {
        // One unreadable file does not end the listing; its GUID, type and size come from the file
        // header and are still printed.
        sections = "(sections do not read)";
      }
    }
    text += FormatGuid(file.name) + " " + TypeName(file.type) + " " + Hex(file.size) + " " + name +
            " " + sections + "\n";
  }
  return text;
}

Bytes OvmfImage::Insert(const std::vector<NamedFile> &files) const {
  // With nothing replaced or removed, Edit starts its layout at the free space, so the existing
  // files of the DXE volume do not move.
  return Edit({.add = files, .replace = {}, .remove = {}});
}

Bytes OvmfImage::Edit(const VolumeEdit &edit) const {
  // The request is checked in full before any layout begins. Then the DXE volume is laid out,
  // PEIMs are appended to the PEI volume, both go into a copy of the decompressed stream, and the
  // section, file and image are rebuilt around the new compressed stream.
  const std::vector<FfsFile> &existing = dxe_->Files();
  const ByteView old = DxeVolumeBytes();
  // What goes where an existing file was: its own bytes, a replacement, or nothing.
  std::map<GuidBytes, const NamedFile *> replacements;
  std::set<GuidBytes> removals(edit.remove.begin(), edit.remove.end());
  std::set<GuidBytes> names;
  for (const FfsFile &file : existing) {
    names.insert(file.name);
  }
  // Names must be unique across both volumes: Extract looks in the DXE volume first, so a PEI file
  // sharing a name with a DXE file could not be reached.
  if (pei_) {
    for (const FfsFile &file : pei_->Files()) {
      names.insert(file.name);
    }
  }
  // Searches the DXE volume alone, so files of the PEI volume can be neither replaced nor removed.
  const auto find = [&](const GuidBytes &name) {
    return std::find_if(existing.begin(), existing.end(),
                        [&](const FfsFile &file) { return file.name == name; });
  };
  const auto checked = [&](const NamedFile &named) {
    FfsFile file;
    try {
      file = CheckStandaloneFile(named.bytes);
    } catch (const FfsError &error) {
      throw FfsError(named.path + ": " + error.what());
    }
    const size_t alignment = FileDataAlignment(file.attributes);
    // Files are aligned by their offset in the volume, which holds in memory only up to the
    // alignment of the volume itself. In a volume aligned to 0x10, an offset of 0x1000 does not
    // promise an address that is a multiple of 0x1000.
    if (alignment > dxe_->Alignment()) {
      throw FfsError(named.path + ": the file asks for its data aligned to " + Hex(alignment) +
                     ", the DXE volume is aligned to " + Hex(dxe_->Alignment()) +
                     " only: rebuild it with kbolt-ffs file, which asks for none");
    }
    if (file.type == EFI_FV_FILETYPE_SMM && !hasSmmCore_) {
      throw FfsError(named.path +
                     ": an SMM driver, and this image has no SMM core to dispatch it, so it "
                     "could never run: give an OVMF build with SMM (such as "
                     "OVMF_CODE_4M.secboot.fd)");
    }
    return file;
  };
  for (const GuidBytes &name : edit.remove) {
    const auto it = find(name);
    if (it == existing.end()) {
      throw FfsError("the DXE volume has no file " + FormatGuid(name) + " to remove");
    }
    // Removing the core is refused, but replacing it is allowed, since the replacement must have
    // the same type.
    if (it->type == EFI_FV_FILETYPE_DXE_CORE) {
      throw FfsError(FormatGuid(name) + " is the DXE core: an image without it cannot boot");
    }
  }
  for (const NamedFile &named : edit.replace) {
    const FfsFile file = checked(named);
    const auto it = find(file.name);
    if (it == existing.end()) {
      throw FfsError(named.path + ": the DXE volume has no file " + FormatGuid(file.name) +
                     " to replace: use insert to add it");
    }
    if (it->type != file.type) {
      throw FfsError(named.path + ": a " + TypeName(file.type) + " file cannot replace " +
                     FormatGuid(file.name) + ", a " + TypeName(it->type) + " file");
    }
    // The emplace is also what records the replacement; it fails when an earlier entry has the
    // same name. A name repeated in edit.remove alone is harmless, as removals is a set.
    if (removals.count(file.name) != 0 || !replacements.emplace(file.name, &named).second) {
      throw FfsError(named.path + ": " + FormatGuid(file.name) +
                     " is named twice in one change: name it once");
    }
  }
  // A PEIM goes to the PEI volume: of the machine the PEI core runs, aligned as that
  // volume allows.
  const auto checkedPeim = [&](const NamedFile &named) {
    FfsFile file;
    try {
      file = CheckStandaloneFile(named.bytes);
    } catch (const FfsError &error) {
      throw FfsError(named.path + ": " + error.what());
    }
    if (!pei_) {
      throw FfsError(named.path + ": a PEIM, and this image has no PEI volume to put it in");
    }
    const size_t alignment = FileDataAlignment(file.attributes);
    if (alignment > pei_->Alignment()) {
      throw FfsError(named.path + ": the file asks for its data aligned to " + Hex(alignment) +
                     ", the PEI volume is aligned to " + Hex(pei_->Alignment()) + " only");
    }
    // The standalone file is treated as a volume of its own with the file at offset 0, so
    // FileMachine can read it before it is placed. A PEIM without a readable image gives 0 and is
    // refused unless PeiMachine is 0 too.
    const uint16_t machine =
        FileMachine(ByteView(named.bytes),
                    FfsFile{0, named.bytes.size(), file.name, file.type, file.attributes});
    if (machine != PeiMachine()) {
      throw FfsError(named.path + ": its image is for machine " + Hex(machine) +
                     ", this image's PEI runs " + Hex(PeiMachine()) +
                     " (0x14C IA32, 0x8664 x64): the PEI core would skip it without a "
                     "word; build the PEIM for that architecture");
    }
    return file;
  };
  std::vector<NamedFile> dxeAdd;
  std::vector<NamedFile> peiAdd;
  for (const NamedFile &named : edit.add) {
    // Byte 18 of an FFS header is the file type. It is looked at before the file is checked, just
    // to choose the check; a file too short to have it goes through checked.
    const bool peim = named.bytes.size() > 18 && named.bytes[18] == EFI_FV_FILETYPE_PEIM;
    const FfsFile file = peim ? checkedPeim(named) : checked(named);
    (peim ? peiAdd : dxeAdd).push_back(named);
    // This catches a name already in either volume and a name added twice. Names being removed are
    // still in the set, so one edit cannot remove a file and add another under the same name.
    if (!names.insert(file.name).second) {
      throw FfsError(named.path + ": the DXE volume already has a file " + FormatGuid(file.name) +
                     (find(file.name) != existing.end() ? ": use replace to put it in place" : ""));
    }
  }

  // Files before the first change stay where they are, pad files included.
  size_t first = existing.size();
  for (size_t index = 0; index < existing.size(); index++) {
    if (replacements.count(existing[index].name) != 0 ||
        removals.count(existing[index].name) != 0) {
      first = index;
      break;
    }
  }
  // With files at 0x48, 0x1000 and 0x3000 and the second one replaced, keep is 0x1000 and the
  // third file is laid out anew. Without a replacement or removal, keep is the start of the free
  // space.
  const size_t keep = first < existing.size() ? existing[first].offset : dxe_->FreeStart();
  Bytes volume(old.begin(), old.end());
  // Clears the old files from keep on, so that whatever LayOut does not write reads as free space
  // and not as remains of a former file.
  std::fill(volume.begin() + keep, volume.end(), 0xFF);
  std::vector<NamedFile> layout;
  for (size_t index = first; index < existing.size(); index++) {
    const FfsFile &file = existing[index];
    // Old pad files fitted the old offsets; LayOut writes new ones where the new offsets need
    // them.
    if (file.type == EFI_FV_FILETYPE_FFS_PAD || removals.count(file.name) != 0) {
      continue;
    }
    const auto replacement = replacements.find(file.name);
    // The bytes come from old, not from volume, which has just been cleared here. Files that were
    // already present take their GUID as path, so a "no room" message can still name them.
    layout.push_back(
        replacement != replacements.end()
            ? *replacement->second
            : NamedFile{FormatGuid(file.name),
                        Bytes(old.begin() + file.offset, old.begin() + file.offset + file.size)});
  }
  layout.insert(layout.end(), dxeAdd.begin(), dxeAdd.end());
  LayOut(volume, keep, layout, "DXE");

  Bytes decoded = decoded_;
  // LayOut does not change the size of the volume, so the copy covers exactly the old one, and the
  // other sections of the stream keep their offsets.
  std::copy(volume.begin(), volume.end(), decoded.begin() + dxeOffset_);
  if (!peiAdd.empty()) {
    // PEIMs are appended after the PEI volume's last file; nothing before moves.
    Bytes pei(PeiVolumeBytes().begin(), PeiVolumeBytes().end());
    LayOut(pei, pei_->FreeStart(), peiAdd, "PEI");
    std::copy(pei.begin(), pei.end(), decoded.begin() + peiOffset_);
  }
  const Bytes stream = LzmaEncode(decoded, lzma_);

  // Copies everything up to the data offset: the common header, the GUID, the data offset, the
  // attributes and any extra header bytes. Only the size has to change, which is done below once
  // the new stream is attached.
  Bytes section(image_.begin() + sectionOffset_, image_.begin() + sectionOffset_ + dataOffset_);
  section.insert(section.end(), stream.begin(), stream.end());
  if (sectionHeader_ != 4 || section.size() > SECTION_SIZE_LIMIT) {
    throw FfsError(
        "the recompressed section needs an extended header, which this tool "
        "does not write");
  }
  WriteLe(section, 0, 3, section.size());
  // For example, a data offset of 24 and a stream of 0x100000 bytes make a section of 0x100018
  // bytes and, with the 24-byte file header, a file of 0x100030.
  const size_t fileSize = EFI_FFS_FILE_HEADER_SIZE + section.size();
  if (fileSize > outerFree_) {
    throw FfsError("no room: the recompressed volume (" + Hex(fileSize) +
                   " bytes) does not fit the first volume's " + Hex(outerFree_));
  }
  Bytes image = image_;
  // The whole area is cleared first, so a shorter file leaves no tail of the old one behind. That
  // wipes the file header as well, which is why the next line takes it from image_.
  std::fill(image.begin() + fileOffset_, image.begin() + fileOffset_ + outerFree_, 0xFF);
  std::copy_n(image_.begin() + fileOffset_, EFI_FFS_FILE_HEADER_SIZE, image.begin() + fileOffset_);
  WriteLe(image, fileOffset_ + 20, 3, fileSize);
  std::copy(section.begin(), section.end(), image.begin() + fileOffset_ + EFI_FFS_FILE_HEADER_SIZE);
  // Sealing comes last because the file's checksums depend on the size and contents written just
  // above.
  SealFile(image, fileOffset_);
  return image;
}

Bytes OvmfImage::Extract(const GuidBytes &name, bool pe32Body) const {
  ByteView volume = DxeVolumeBytes();
  const auto named = [&](const FfsFile &file) { return file.name == name; };
  auto files = &dxe_->Files();
  auto it = std::find_if(files->begin(), files->end(), named);
  // The view, the file list and the iterator must change together: a PEI file's offset means
  // nothing in the DXE volume's bytes.
  if (it == files->end() && pei_) {
    volume = PeiVolumeBytes();
    files = &pei_->Files();
    it = std::find_if(files->begin(), files->end(), named);
  }
  if (it == files->end()) {
    throw FfsError("the DXE volume has no file " + FormatGuid(name) +
                   ": see kbolt-ovmf list for the names");
  }
  if (!pe32Body) {
    return Bytes(volume.begin() + it->offset, volume.begin() + it->offset + it->size);
  }
  if (HasSections(it->type)) {
    for (const Section &section :
         ReadSections(volume, it->DataOffset(), it->DataOffset(), it->offset + it->size)) {
      if (section.type == EFI_SECTION_PE32) {
        // Leaves out the section header, so the result begins with the PE image itself. The first
        // PE32 section is the one taken.
        return Bytes(volume.begin() + section.offset + section.header,
                     volume.begin() + section.offset + section.size);
      }
    }
  }
  throw FfsError(FormatGuid(name) + " has no PE32 section of its own: extract the whole file");
}

OvmfImage ReadImage(const std::string &imagePath) {
  try {
    return OvmfImage(ReadWholeFile(imagePath));
  } catch (const FfsError &error) {
    const std::string what = error.what();
    // The path is added only when the message does not contain it yet, so that it is not printed
    // twice.
    throw FfsError(what.find(imagePath) != std::string::npos ? what : imagePath + ": " + what);
  }
}

namespace {

std::vector<NamedFile> ReadFiles(const std::vector<std::string> &paths) {
  std::vector<NamedFile> files;
  for (const std::string &path : paths) {
    files.push_back({path, ReadWholeFile(path)});
  }
  return files;
}

// The result is read back the way it was read, and must hold every file once, each name
// that should be there with the bytes it was given and none that was removed, so that a
// fault of this tool never becomes an image that does not boot.
void CheckAndWrite(const OvmfImage &before, const VolumeEdit &edit, const Bytes &output,
                   const std::string &outputPath) {
  try {
    // Constructing the object repeats all the checks of a first read on the new bytes,
    // decompression included.
    const OvmfImage check(output);
    std::map<GuidBytes, size_t> count;
    for (const FfsFile &file : check.DxeVolume().Files()) {
      if (file.type != EFI_FV_FILETYPE_FFS_PAD && ++count[file.name] > 1) {
        throw FfsError("two files named " + FormatGuid(file.name));
      }
    }
    for (const FfsFile &file : before.DxeVolume().Files()) {
      const bool removed =
          std::find(edit.remove.begin(), edit.remove.end(), file.name) != edit.remove.end();
      // For a map, count gives 0 or 1. A removed file is wrong when it is found (1 == 1), and a
      // kept one when it is not (0 == 0).
      if (file.type != EFI_FV_FILETYPE_FFS_PAD && count.count(file.name) == (removed ? 1u : 0u)) {
        throw FfsError(FormatGuid(file.name) + (removed ? " is still there" : " is lost"));
      }
    }
    for (const auto *files : {&edit.add, &edit.replace}) {
      for (const NamedFile &named : *files) {
        GuidBytes name;
        // An FFS file begins with its 16-byte name. Edit has already accepted these files, so the
        // bytes are there.
        std::copy_n(named.bytes.begin(), name.size(), name.begin());
        // Extract looks in both volumes, so this covers added PEIMs as well. The comparison can be
        // exact because LayOut copies files without altering them.
        if (check.Extract(name, false) != named.bytes) {
          throw FfsError(named.path + " is not there byte for byte");
        }
      }
    }
  } catch (const FfsError &error) {
    throw FfsError(outputPath + ": the new image does not read back: " + error.what());
  }
  // Stands outside the try block so that a failed write is not reported as an image that does not
  // read back.
  WriteWholeFile(outputPath, output);
}

void EditImage(const std::string &imagePath, const VolumeEdit &edit,
               const std::string &outputPath) {
  const OvmfImage image = ReadImage(imagePath);
  // Edit runs while the arguments are evaluated, so when it throws, the output has not been
  // touched.
  CheckAndWrite(image, edit, image.Edit(edit), outputPath);
}

}  // namespace

void InsertFiles(const std::string &imagePath, const std::vector<std::string> &filePaths,
                 const std::string &outputPath) {
  // The output is compared with the files to add but not with the image, so the image itself may
  // be named as output; it has been read whole before anything is written.
  RefuseOutputThatIsAnInput(outputPath, filePaths);
  EditImage(imagePath, {.add = ReadFiles(filePaths), .replace = {}, .remove = {}}, outputPath);
}

void ReplaceFiles(const std::string &imagePath, const std::vector<std::string> &filePaths,
                  const std::string &outputPath) {
  RefuseOutputThatIsAnInput(outputPath, filePaths);
  EditImage(imagePath, {.add = {}, .replace = ReadFiles(filePaths), .remove = {}}, outputPath);
}

void RemoveFiles(const std::string &imagePath, const std::vector<std::string> &names,
                 const std::string &outputPath) {
  VolumeEdit edit;
  for (const std::string &text : names) {
    // The names are parsed before the image is read, so a name that ParseGuid refuses ends the
    // command early.
    edit.remove.push_back(ParseGuid(text));
  }
  EditImage(imagePath, edit, outputPath);
}

void ExtractFile(const std::string &imagePath, const std::string &name, bool pe32Body,
                 const std::string &outputPath) {
  const GuidBytes guid = ParseGuid(name);
  RefuseOutputThatIsAnInput(outputPath, {imagePath});
  const OvmfImage image = ReadImage(imagePath);
  try {
    WriteWholeFile(outputPath, image.Extract(guid, pe32Body));
  } catch (const FfsError &error) {
    const std::string what = error.what();
    // Errors of WriteWholeFile that name the output stay as they are; errors of Extract do not say
    // which image they mean and get its path. ReadImage is outside the try block because it adds
    // the path itself.
    throw FfsError(what.find(outputPath) != std::string::npos ? what : imagePath + ": " + what);
  }
}

}  // namespace kbolt::ovmf
