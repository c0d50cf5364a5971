// A reader of firmware volumes and FFS files for the tests, written on its own from the
// PI specification's firmware storage formats (it shares nothing with tools/kbolt-ffs, so
// that the two can disagree). It checks everything it reads and lists what it finds wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kbolt::test {

using RawGuid = std::array<std::uint8_t, 16>;

struct DecodedSection {
  std::uint8_t type = 0;
  std::size_t body_offset = 0;  // from the start of the buffer decoded
  std::vector<std::uint8_t> body;
};

struct DecodedFile {
  RawGuid name{};
  std::uint8_t type = 0;
  std::uint8_t attributes = 0;
  std::size_t offset = 0;  // of the header, from the start of the buffer decoded
  std::size_t size = 0;
  std::size_t data_alignment = 1;
  std::vector<DecodedSection> sections;
};

struct DecodedVolume {
  std::uint32_t attributes = 0;
  std::size_t alignment = 1;  // from the attributes
  std::size_t header_length = 0;
  std::vector<DecodedFile> files;
};

// Each problem is one line naming where and what. A buffer with no problems decoded fully.
struct Problems {
  std::vector<std::string> lines;
  bool Any() const { return !lines.empty(); }
  std::string Text() const;
};

// A whole volume: header, checksum, block map, files (8-byte aligned, data on their
// declared alignment), erased space to the end.
DecodedVolume DecodeVolume(const std::vector<std::uint8_t> &bytes, Problems &problems);

// One FFS file on its own, as a .ffs holds it (the whole buffer is the file).
DecodedFile DecodeFile(const std::vector<std::uint8_t> &bytes, Problems &problems);

// A dependency expression that is a conjunction of PUSHes (or TRUE), back to its GUIDs.
std::vector<RawGuid> DecodeDepex(const std::vector<std::uint8_t> &code, Problems &problems);

// The UCS-2 text of a USER_INTERFACE body, or of a VERSION body after its build number.
std::string DecodeUcs2(const std::vector<std::uint8_t> &body, std::size_t from, Problems &problems);

}  // namespace kbolt::test
