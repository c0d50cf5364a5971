// A firmware volume (FFS2 file system) holding FFS files, for tools and firmware that take
// a whole volume.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/firmware-storage/Bytes.h"

namespace kbolt::ffs {

struct VolumeInput {
  std::string path;  // for messages
  Bytes file;        // one FFS file as BuildFfsFile makes it
};

struct VolumeContents {
  std::size_t block_size = 4096;
  std::optional<std::size_t> size;  // default: the fewest blocks that hold the files
  std::vector<VolumeInput> files;
};

// Header with one block-map run, the files in the order given, each 8-byte aligned and
// with its data on the alignment it declares (a pad file fills a gap), then erased bytes
// (0xFF, erase polarity 1) to the end. Throws FfsError on a file that is not a sound FFS
// file, a name given twice, or sizes that do not fit.
Bytes BuildVolume(const VolumeContents &contents);

}  // namespace kbolt::ffs
