#include "tools/kbolt-ffs/FfsFile.h"

#include <numeric>

#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FirmwareStorage.h"
#include "tools/kbolt-ffs/Depex.h"
#include "tools/kbolt-ffs/PeImage.h"

namespace kbolt::ffs {
namespace {

std::uint8_t FileType(FileKind kind) {
  switch (kind) {
    case FileKind::Smm:
      return EFI_FV_FILETYPE_SMM;
    case FileKind::Driver:
      return EFI_FV_FILETYPE_DRIVER;
    case FileKind::Peim:
      return EFI_FV_FILETYPE_PEIM;
    case FileKind::Application:
      return EFI_FV_FILETYPE_APPLICATION;
  }
  return EFI_FV_FILETYPE_APPLICATION;
}

Bytes Ucs2String(const std::string &text, const char *what) {
  if (text.empty()) throw FfsError(std::string(what) + " is empty: give a name");
  Bytes out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) {
      throw FfsError(std::string(what) + " '" + text +
                     "' has a character that is not printable ASCII: use ASCII only");
    }
    AppendLe(out, byte, 2);
  }
  AppendLe(out, 0, 2);
  return out;
}

// Sections are laid out relative to the start of the file's data.
void AppendSection(Bytes &data, std::uint8_t type, const Bytes &body) {
  data.resize(AlignUp(data.size(), 4), 0);
  // A size past 24 bits makes the file too big, which the caller reports.
  AppendLe(data, EFI_COMMON_SECTION_HEADER_SIZE + body.size(), 3);
  data.push_back(type);
  data.insert(data.end(), body.begin(), body.end());
}

// What the loader of each kind takes: x64 code, and the subsystem of an EFI driver (SMM
// drivers and PEIMs are loaded as boot-service or runtime drivers) or of an application.
void CheckImageFitsKind(const PeImageInfo &pe, FileKind kind, const std::string &path) {
  if (pe.machine != kMachineX64) {
    throw FfsError(path + ": machine " + Hex(pe.machine) +
                   " is not x64 (0x8664): link the image for x86-64");
  }
  const bool driver =
      pe.subsystem == kSubsystemBootServiceDriver || pe.subsystem == kSubsystemRuntimeDriver;
  const bool fits = kind == FileKind::Application ? pe.subsystem == kSubsystemApplication : driver;
  if (!fits) {
    throw FfsError(path + ": subsystem " + std::to_string(pe.subsystem) + " is not " +
                   (kind == FileKind::Application
                        ? "an EFI application's (10)"
                        : "an EFI driver's (11 boot-service driver, 12 runtime driver)") +
                   ": link it with the subsystem of its type");
  }
}

std::uint8_t Checksum8(const std::uint8_t *bytes, std::size_t count) {
  const unsigned sum = std::accumulate(bytes, bytes + count, 0u);
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

}  // namespace

FileKind ParseFileKind(const std::string &text) {
  if (text == "smm") return FileKind::Smm;
  if (text == "driver") return FileKind::Driver;
  if (text == "application") return FileKind::Application;
  if (text == "peim") return FileKind::Peim;
  throw FfsError("--type '" + text + "' is not a file type: give smm, driver, application or peim");
}

Bytes BuildFfsFile(const FileContents &contents) {
  const PeImageInfo pe = InspectPe32PlusImage(contents.image, contents.image_path);
  CheckImageFitsKind(pe, contents.kind, contents.image_path);
  CheckFileName(contents.name, "--guid");
  const Bytes ui = Ucs2String(contents.ui_name, "--name");

  Bytes data;
  if (contents.kind == FileKind::Application) {
    if (!contents.depex.empty()) {
      throw FfsError("an application file has no dependency expression: drop --depex");
    }
  } else {
    const std::uint8_t type = contents.kind == FileKind::Smm    ? EFI_SECTION_SMM_DEPEX
                              : contents.kind == FileKind::Peim ? EFI_SECTION_PEI_DEPEX
                                                                : EFI_SECTION_DXE_DEPEX;
    AppendSection(data, type, BuildDepex(contents.depex));
  }
  AppendSection(data, EFI_SECTION_PE32, contents.image);
  AppendSection(data, EFI_SECTION_USER_INTERFACE, ui);
  if (contents.version) {
    Bytes version;
    AppendLe(version, 0, 2);  // BuildNumber
    const Bytes text = Ucs2String(*contents.version, "--version");
    version.insert(version.end(), text.begin(), text.end());
    AppendSection(data, EFI_SECTION_VERSION, version);
  }

  const std::size_t file_size = EFI_FFS_FILE_HEADER_SIZE + data.size();
  if (file_size > EFI_FFS_FILE_SIZE_MAX) {
    throw FfsError(contents.image_path + ": the FFS file would be " + std::to_string(file_size) +
                   " bytes, and a file with the 24-byte header holds at most 16777215: "
                   "make the image smaller");
  }

  Bytes file(file_size, 0);
  std::copy(contents.name.begin(), contents.name.end(), file.begin());
  file[18] = FileType(contents.kind);
  // No data alignment: the loaders of these kinds copy the image into pages of their own
  // (the SMM core into SMRAM) and never run it where it lies in the volume.
  file[19] = FFS_ATTRIB_CHECKSUM;
  PutLe(file, 20, file_size, 3);
  // The header sum counts IntegrityCheck.File and State as zero.
  file[16] = Checksum8(file.data(), EFI_FFS_FILE_HEADER_SIZE);
  file[17] = Checksum8(data.data(), data.size());
  file[23] = EFI_FILE_STATE_WRITTEN;
  std::copy(data.begin(), data.end(), file.begin() + EFI_FFS_FILE_HEADER_SIZE);
  return file;
}

}  // namespace kbolt::ffs
