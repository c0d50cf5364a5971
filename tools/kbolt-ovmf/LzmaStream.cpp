/*
 * Decodes and encodes LZMA streams with liblzma, each led by a 13-byte header of properties byte,
 * dictionary size and uncompressed size. Both directions share Run, which offers the whole input
 * and grows the output until the coder reports the end. LzmaDecode also hands back the properties
 * it read, in the form LzmaEncode takes to produce a stream with the same settings.
 */
#include "tools/kbolt-ovmf/LzmaStream.h"

#include <lzma.h>

namespace kbolt::ovmf {
namespace {

// Far above the 12 MiB that OVMF's compressed volumes hold, far below what would exhaust
// a build machine: a header claiming more is not a firmware stream.
constexpr uint64_t SIZE_LIMIT = 256ull << 20;
// The byte packs lc (0 to 8), lp and pb (0 to 4 each) as (pb * 5 + lp) * 9 + lc, so 224 is the
// highest valid value.
constexpr uint8_t PROPERTIES_LIMIT = 9 * 5 * 5;

// Frees the coder's memory on every way out, exceptions included. Pass it by reference: a copy
// would free the same state twice.
struct Stream {
  lzma_stream stream = LZMA_STREAM_INIT;
  ~Stream() { lzma_end(&stream); }
};

std::string Code(lzma_ret ret) {
  switch (ret) {
    case LZMA_DATA_ERROR:
      return "corrupt data";
    case LZMA_FORMAT_ERROR:
      return "not an LZMA stream";
    case LZMA_OPTIONS_ERROR:
      return "unsupported properties";
    case LZMA_MEM_ERROR:
      return "out of memory";
    case LZMA_BUF_ERROR:
      return "the stream ends early";
    default:
      return "liblzma error " + std::to_string(static_cast<int>(ret));
  }
}

// A nonzero `expected` caps the output while decoding; the encoder passes 0, as its compressed
// size is not known beforehand.
void Run(Stream &coder, ByteView input, Bytes &output, size_t expected) {
  coder.stream.next_in = input.data();
  coder.stream.avail_in = input.size();
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    // With less than 1 MiB free the buffer grows by 4 MiB. That may move it, so next_out is worked
    // out afresh from total_out on each pass.
    if (output.size() - coder.stream.total_out < 1 << 20) {
      output.resize(output.size() + (4u << 20));
    }
    coder.stream.next_out = output.data() + coder.stream.total_out;
    coder.stream.avail_out = output.size() - coder.stream.total_out;
    // LZMA_FINISH is right from the first call because all the input is already there. A stream
    // cut short stops making progress and leaves the loop with LZMA_BUF_ERROR.
    ret = lzma_code(&coder.stream, LZMA_FINISH);
    if (expected != 0 && coder.stream.total_out > expected) {
      throw FfsError("the LZMA stream holds more than its stated " + std::to_string(expected) +
                     " bytes");
    }
  }
  if (ret != LZMA_STREAM_END) {
    throw FfsError("LZMA: " + Code(ret));
  }
  output.resize(coder.stream.total_out);
}

}  // namespace

Bytes LzmaDecode(ByteView stream, LzmaProperties &properties) {
  if (stream.size() < LZMA_HEADER_SIZE) {
    throw FfsError("the LZMA stream is shorter than its 13-byte header");
  }
  properties.properties = stream[0];
  properties.dictionarySize = ReadLe(stream, 1, 4);
  const uint64_t size = ReadLe(stream, 5, 4) | (static_cast<uint64_t>(ReadLe(stream, 9, 4)) << 32);
  if (properties.properties >= PROPERTIES_LIMIT) {
    throw FfsError("LZMA properties byte " + std::to_string(properties.properties) +
                   " is not valid");
  }
  // All ones in the size field means the size is unknown. Such a stream is refused, since the size
  // bounds the output and is compared with the result.
  if (size == UINT64_MAX) {
    throw FfsError("the LZMA stream does not state its size");
  }
  if (size == 0 || size > SIZE_LIMIT) {
    throw FfsError("the LZMA stream states an implausible size of " + std::to_string(size) +
                   " bytes");
  }
  Stream coder;
  // This decoder parses the 13-byte header itself, so Run gets the whole stream. UINT64_MAX sets
  // no memory limit.
  const lzma_ret ret = lzma_alone_decoder(&coder.stream, UINT64_MAX);
  if (ret != LZMA_OK) {
    throw FfsError("LZMA: " + Code(ret));
  }
  Bytes output;
  output.reserve(size);
  Run(coder, stream, output, static_cast<size_t>(size));
  if (output.size() != size) {
    throw FfsError("the LZMA stream gives " + std::to_string(output.size()) +
                   " bytes, not its stated " + std::to_string(size));
  }
  return output;
}

Bytes LzmaEncode(ByteView data, const LzmaProperties &properties) {
  lzma_options_lzma options;
  // The preset supplies the match finder and other search settings; the fields that the header
  // records are replaced below. A true return means failure.
  if (lzma_lzma_preset(&options, 6)) {
    throw FfsError("LZMA: no preset");
  }
  // For example, 0x5D is 93: lc = 93 % 9 = 3, lp = 10 % 5 = 0 and pb = 93 / 45 = 2.
  options.lc = properties.properties % 9;
  options.lp = properties.properties / 9 % 5;
  options.pb = properties.properties / 45;
  options.dict_size = properties.dictionarySize;
  // The size goes into the header, so the stream carries no end marker.
  options.ext_flags = 0;
  options.ext_size_low = static_cast<uint32_t>(data.size());
  options.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(data.size()) >> 32);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Stream coder;
  // The raw encoder writes no header, so the 13 bytes are put together by hand below, in the
  // layout LzmaDecode reads.
  const lzma_ret ret = lzma_raw_encoder(&coder.stream, filters);
  if (ret != LZMA_OK) {
    throw FfsError("LZMA encoder: " + Code(ret));
  }
  Bytes output(LZMA_HEADER_SIZE);
  output[0] = properties.properties;
  WriteLe(output, 1, 4, properties.dictionarySize);
  WriteLe(output, 5, 8, data.size());
  Bytes body;
  Run(coder, data, body, 0);
  output.insert(output.end(), body.begin(), body.end());
  return output;
}

}  // namespace kbolt::ovmf
