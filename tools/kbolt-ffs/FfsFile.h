// One FFS file holding a PE32+ image: its dependency expression, the image, its name and
// version, each in a section of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/firmware-storage/Bytes.h"
#include "tools/firmware-storage/Guid.h"

namespace kbolt::ffs {

enum class FileKind { Smm, Driver, Application, Peim };

// "smm", "driver", "application" or "peim"; throws FfsError otherwise.
FileKind ParseFileKind(const std::string &text);

struct FileContents {
  GuidBytes name;
  FileKind kind = FileKind::Smm;
  // Empty: always loadable (TRUE END). Application files have no expression at all.
  std::vector<GuidBytes> depex;
  Bytes image;
  std::string image_path;  // for messages
  std::string ui_name;
  std::optional<std::string> version;
};

// Sections in this order: SMM_DEPEX (smm), DXE_DEPEX (driver) or PEI_DEPEX (peim), a RAW pad when
// the image's alignment asks for one, PE32, USER_INTERFACE, VERSION (when given). Each section
// starts 4-byte aligned and the file ends at the last section's last byte. The file's data
// alignment is the image's section alignment (up to 64 KiB), and the PE32 body sits at a multiple
// of it from the start of the data, so that it lands aligned in any volume that honours the
// attribute. Both checksums are computed (FFS_ATTRIB_CHECKSUM); the state is that of a file written
// into a volume whose erased bytes are 0xFF. Throws FfsError on bad input or a file of 16 MiB or
// more.
Bytes BuildFfsFile(const FileContents &contents);

}  // namespace kbolt::ffs
