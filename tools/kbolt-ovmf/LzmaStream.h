// The LZMA streams of firmware's LZMA-compressed GUID-defined sections: the classic
// 13-byte header (properties byte, 32-bit dictionary size, 64-bit uncompressed size, which
// firmware requires to be the real size) followed by a raw LZMA stream.
#pragma once

#include "tools/firmware-storage/FirmwareVolume.h"

namespace kbolt::ovmf {

// The image is made of firmware storage, read and written by the shared library.
using namespace kbolt::ffs;

inline constexpr size_t LZMA_HEADER_SIZE = 13;

struct LzmaProperties {
  uint8_t properties;  // (pb * 5 + lp) * 9 + lc
  uint32_t dictionarySize;
};

// Decodes a whole stream; refuses a header it does not understand, an unknown or
// implausible size, and a stream that does not give exactly the stated size.
Bytes LzmaDecode(ByteView stream, LzmaProperties &properties);
// Encodes with the given properties, the real size in the header and no end marker.
Bytes LzmaEncode(ByteView data, const LzmaProperties &properties);

}  // namespace kbolt::ovmf
