/*
 * Walks the raw bytes of a volume or a lone file and appends one line to a shared Problems list
 * for each rule that does not hold. DecodeVolume checks the header and block map, then steps from
 * file to file through DecodeFileAt, which passes the data of files other than pads to
 * DecodeSections. A wrong field is noted and decoding goes on, but a size that leaves the next
 * offset unknown ends the walk with what was gathered so far. Results therefore mean little until
 * the caller has looked at Problems. DecodeDepex and DecodeUcs2 take section bodies from such a
 * result.
 */
#include "tests/tools/kbolt-ffs/FirmwareFileDecoder.h"

#include <algorithm>
#include <cstdio>

namespace kbolt::test {
namespace {

// Field reads that never leave the buffer: a read past the end counts as a problem.
class Reader {
 public:
  // Keeps references only, so the buffer and the problem list must outlive the reader.
  Reader(const std::vector<std::uint8_t> &bytes, Problems &problems)
      : bytes_(bytes), problems_(problems) {}

  // Little-endian read of up to 8 bytes. It can be const and still record a problem because
  // problems_ is a reference. A failed read gives 0, so callers go on with a harmless value.
  std::uint64_t Le(std::size_t at, std::size_t width) const {
    // Subtracting after the first test, rather than adding width to at, keeps a huge offset from
    // wrapping round.
    if (at > bytes_.size() || bytes_.size() - at < width) {
      problems_.lines.push_back("read of " + std::to_string(width) + " bytes at " + Hex(at) +
                                " passes the end " + Hex(bytes_.size()));
      return 0;
    }
    std::uint64_t v = 0;
    // Starts at the highest byte: 34 12 gives 0x12, then 0x1234.
    for (std::size_t i = width; i-- > 0;) v = v << 8 | bytes_[at + i];
    return v;
  }
  std::uint8_t U8(std::size_t at) const { return static_cast<std::uint8_t>(Le(at, 1)); }

  // Unlike Le, a GUID that would pass the end comes back all zero with no problem line, so callers
  // check the room first.
  RawGuid Guid(std::size_t at) const {
    RawGuid g{};
    if (at + 16 <= bytes_.size()) std::copy_n(bytes_.begin() + at, 16, g.begin());
    return g;
  }

  // Does no bounds check: callers must ensure from <= to <= the buffer size. An empty range counts
  // as equal, so a gap of no bytes passes.
  bool AllEqual(std::size_t from, std::size_t to, std::uint8_t value) const {
    return std::all_of(bytes_.begin() + from, bytes_.begin() + to,
                       [&](std::uint8_t b) { return b == value; });
  }

  // Byte sum modulo 256, also without a bounds check, so a file's size has to be validated before
  // its data is summed.
  unsigned Sum8(std::size_t from, std::size_t to) const {
    unsigned sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += bytes_[i];
    return sum & 0xFF;
  }

  static std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
  }

  const std::vector<std::uint8_t> &bytes_;
  Problems &problems_;
};

// In stored byte order: the first three GUID fields are little-endian, so 8C8CE578 begins with
// 0x78.
constexpr RawGuid kFfs2 = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                           0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
constexpr std::uint32_t kErasePolarity = 1u << 11;
constexpr std::uint8_t kPadType = 0xF0;
constexpr std::uint8_t kChecksumAttribute = 0x40;
// Indexed by bits 3 to 5 of a file's attributes: 0x10 gives index 2, which is 128 bytes.
constexpr std::size_t kAlignments[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};

// Sections of the file's data [from, to), 4-byte aligned from `from`; the last one must
// end exactly at `to`.
void DecodeSections(const Reader &r, std::size_t from, std::size_t to, DecodedFile &file,
                    Problems &p) {
  std::size_t at = from;
  while (at < to) {
    if (to - at < 4) {
      p.lines.push_back("file " + Reader::Hex(file.offset) + ": " + std::to_string(to - at) +
                        " bytes after the last section");
      return;
    }
    // The 24-bit size counts the 4-byte section header as well as the body.
    const std::size_t size = r.Le(at, 3);
    const std::uint8_t type = r.U8(at + 3);
    // The lower bound also keeps the loop moving, since a size of 0 would come back to the same
    // section forever.
    if (size < 4 || size > to - at) {
      p.lines.push_back("section at " + Reader::Hex(at) + ": size " + Reader::Hex(size) +
                        " does not fit the file");
      return;
    }
    // Reached only when the file really has that much room; otherwise the test above has already
    // reported the size.
    if (size == 0xFFFFFF) {
      p.lines.push_back("section at " + Reader::Hex(at) + ": extended size not expected");
      return;
    }
    DecodedSection section;
    section.type = type;
    section.body_offset = at + 4;
    section.body.assign(r.bytes_.begin() + at + 4, r.bytes_.begin() + at + size);
    file.sections.push_back(std::move(section));
    const std::size_t end = at + size;
    if (end == to) return;
    // Rounds the distance from the start of the data, not the absolute offset: from 0x60 and end
    // 0x65 give 0x60 + 8 = 0x68.
    const std::size_t next = from + (end - from + 3) / 4 * 4;
    // Here 1 to 3 bytes follow the section and no further one can start, so the file's size
    // wrongly includes padding.
    if (next >= to) {
      p.lines.push_back("file " + Reader::Hex(file.offset) + ": padding after its last section");
      return;
    }
    at = next;
  }
}

// `placed`: the buffer is a volume, so the data's place in it must honour the alignment.
DecodedFile DecodeFileAt(const Reader &r, std::size_t at, std::size_t limit, bool placed,
                         Problems &p) {
  // On the early return below, size stays 0, which DecodeVolume takes as a sign to stop.
  DecodedFile file;
  file.offset = at;
  const std::string where = "file " + Reader::Hex(at);
  if (limit - at < 24) {
    p.lines.push_back(where + ": no room for a 24-byte header");
    return file;
  }
  file.name = r.Guid(at);
  file.type = r.U8(at + 18);
  file.attributes = r.U8(at + 19);
  file.size = r.Le(at + 20, 3);
  const std::uint8_t state = r.U8(at + 23);
  if (file.attributes & 0x01) p.lines.push_back(where + ": large-file header not expected");
  // The sums below index the buffer unchecked, so they depend on this test. The size is returned
  // as read, and DecodeVolume repeats the test to end its walk.
  if (file.size < 24 || file.size > limit - at) {
    p.lines.push_back(where + ": size " + Reader::Hex(file.size) + " does not fit");
    return file;
  }
  // Header sum with the file checksum and the state taken as zero.
  const unsigned header_sum = (r.Sum8(at, at + 24) - r.U8(at + 17) - state) & 0xFF;
  if (header_sum != 0) p.lines.push_back(where + ": header checksum is wrong");
  const std::uint8_t file_check = r.U8(at + 17);
  // With the attribute set, the data bytes plus the checksum byte must come to 0 modulo 256; the
  // header is not part of this sum. Without it the byte is the fixed value 0xAA.
  if (file.attributes & kChecksumAttribute) {
    if (((r.Sum8(at + 24, at + file.size) + file_check) & 0xFF) != 0) {
      p.lines.push_back(where + ": file checksum is wrong");
    }
  } else if (file_check != 0xAA) {
    p.lines.push_back(where + ": unchecked file does not hold 0xAA");
  }
  // Header construction, header valid and data valid, nothing else, stored inverted.
  if (state != 0xF8) {
    p.lines.push_back(where + ": state " + Reader::Hex(state) + " is not a written file's");
  }
  file.data_alignment = kAlignments[(file.attributes >> 3) & 7];
  if (file.attributes & 0x02) p.lines.push_back(where + ": extended alignment not expected");
  // The alignment applies to the data after the 24-byte header, so a header at 0x68 puts data at
  // 0x80, which suits 128. A lone file has no place yet and skips this.
  if (placed && (at + 24) % file.data_alignment != 0) {
    p.lines.push_back(where + ": data not on its declared alignment " +
                      std::to_string(file.data_alignment));
  }
  // Pad data is erased bytes, not sections, and DecodeSections would read 0xFF bytes as a section
  // size.
  if (file.type == kPadType) {
    if (!r.AllEqual(at + 24, at + file.size, 0xFF)) {
      p.lines.push_back(where + ": pad file holds data");
    }
    return file;
  }
  DecodeSections(r, at + 24, at + file.size, file, p);
  return file;
}

}  // namespace

std::string Problems::Text() const {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

DecodedVolume DecodeVolume(const std::vector<std::uint8_t> &bytes, Problems &p) {
  DecodedVolume volume;
  const Reader r(bytes, p);
  // 0x48 is the fixed 0x38 bytes plus one block map run and its (0, 0) end. The unchecked AllEqual
  // below relies on this test.
  if (bytes.size() < 0x48) {
    p.lines.push_back("volume shorter than its header");
    return volume;
  }
  if (!r.AllEqual(0, 16, 0)) p.lines.push_back("zero vector is not zero");
  if (r.Guid(0x10) != kFfs2) p.lines.push_back("file system is not FFS2");
  if (r.Le(0x20, 8) != bytes.size()) p.lines.push_back("FvLength is not the volume's size");
  if (r.Le(0x28, 4) != 0x4856465F) p.lines.push_back("signature is not _FVH");
  volume.attributes = static_cast<std::uint32_t>(r.Le(0x2C, 4));
  volume.header_length = r.Le(0x30, 2);
  if (r.U8(0x37) != 2) p.lines.push_back("revision is not 2");
  if (!(volume.attributes & kErasePolarity)) p.lines.push_back("erase polarity is not 1");
  // Bits 16 to 20 hold the alignment as a power of two: 4 means 16 bytes.
  volume.alignment = std::size_t{1} << ((volume.attributes >> 16) & 0x1F);
  // The checksum loop and the file walk both use this length, so an unsound one ends the decoding
  // here.
  if (volume.header_length < 0x48 || volume.header_length % 8 != 0 ||
      volume.header_length > bytes.size()) {
    p.lines.push_back("header length " + Reader::Hex(volume.header_length) + " is unsound");
    return volume;
  }
  // The 16-bit words of the whole header, the stored checksum among them, must add up to 0 modulo
  // 0x10000.
  unsigned sum = 0;
  for (std::size_t i = 0; i < volume.header_length; i += 2) sum += r.Le(i, 2);
  if ((sum & 0xFFFF) != 0) p.lines.push_back("header checksum is wrong");
  if (r.Le(0x34, 2) != 0) p.lines.push_back("extended header not expected");

  // Block map: runs until (0, 0), inside the header, covering the volume exactly.
  std::uint64_t covered = 0;
  std::size_t run = 0x38;
  for (; run + 8 <= volume.header_length; run += 8) {
    const std::uint64_t blocks = r.Le(run, 4);
    const std::uint64_t length = r.Le(run + 4, 4);
    if (blocks == 0 && length == 0) break;
    covered += blocks * length;
  }
  // The break leaves run on the (0, 0) entry, which lies inside the header; only a loop that ran
  // out gets past this bound.
  if (run + 8 > volume.header_length) p.lines.push_back("block map has no (0, 0) end");
  if (covered != bytes.size()) p.lines.push_back("block map does not cover the volume");

  // The header length is a multiple of 8, so this offset and each rounded one after it are too.
  std::size_t at = volume.header_length;
  while (at + 24 <= bytes.size()) {
    // An erased stretch the size of a file header marks the start of free space, and nothing may
    // follow it.
    if (r.AllEqual(at, at + 24, 0xFF)) {
      if (!r.AllEqual(at, bytes.size(), 0xFF)) {
        p.lines.push_back("free space at " + Reader::Hex(at) + " holds data");
      }
      return volume;
    }
    DecodedFile file = DecodeFileAt(r, at, bytes.size(), true, p);
    // Without a usable size the next header cannot be found. The bad file is left out of the
    // result.
    if (file.size < 24 || file.size > bytes.size() - at) return volume;
    // An offset aligned within the volume is aligned in memory only if the volume itself is placed
    // at least that strictly.
    if (file.data_alignment > volume.alignment) {
      p.lines.push_back("file " + Reader::Hex(at) + " needs more alignment than the volume's");
    }
    const std::size_t end = at + file.size;
    const std::size_t next = (end + 7) / 8 * 8;
    // The last file may end less than 8 bytes before the end of the volume, so the rounded offset
    // is capped.
    if (!r.AllEqual(end, std::min(next, bytes.size()), 0xFF)) {
      p.lines.push_back("gap after file " + Reader::Hex(at) + " is not erased");
    }
    volume.files.push_back(std::move(file));
    at = next;
  }
  // Fewer than 24 bytes remain here, too few for a header. Rounding may also have carried at past
  // the end, hence the first test.
  if (at < bytes.size() && !r.AllEqual(at, bytes.size(), 0xFF)) {
    p.lines.push_back("tail at " + Reader::Hex(at) + " is not erased");
  }
  return volume;
}

DecodedFile DecodeFile(const std::vector<std::uint8_t> &bytes, Problems &p) {
  const Reader r(bytes, p);
  DecodedFile file = DecodeFileAt(r, 0, bytes.size(), false, p);
  if (file.size != bytes.size()) p.lines.push_back("file size is not the .ffs length");
  return file;
}

// Runs the postfix code while tracking only the stack depth. PUSH A, PUSH B, AND, END goes 1, 2, 1
// and ends with the one value required. GUIDs come back in the order pushed, and TRUE adds depth
// but no GUID.
std::vector<RawGuid> DecodeDepex(const std::vector<std::uint8_t> &code, Problems &p) {
  std::vector<RawGuid> pushed;
  std::size_t depth = 0;
  std::size_t at = 0;
  while (at < code.size()) {
    const std::uint8_t op = code[at];
    // A PUSH cut short fails this test and ends up in the last branch as a problem, as does an AND
    // with fewer than two values.
    if (op == 0x02 && code.size() - at >= 17) {  // PUSH
      RawGuid g{};
      std::copy_n(code.begin() + at + 1, 16, g.begin());
      pushed.push_back(g);
      ++depth;
      at += 17;
    } else if (op == 0x03 && depth >= 2) {  // AND
      --depth;
      ++at;
    } else if (op == 0x06) {  // TRUE
      ++depth;
      ++at;
    } else if (op == 0x08) {  // END
      if (at + 1 != code.size()) p.lines.push_back("depex: bytes after END");
      if (depth != 1) p.lines.push_back("depex: END with " + std::to_string(depth) + " values");
      return pushed;
    } else {
      p.lines.push_back("depex: opcode " + Reader::Hex(op) + " at " + std::to_string(at) +
                        " is not part of a conjunction");
      return pushed;
    }
  }
  p.lines.push_back("depex: no END");
  return pushed;
}

std::string DecodeUcs2(const std::vector<std::uint8_t> &body, std::size_t from, Problems &p) {
  std::string text;
  for (std::size_t at = from; at + 1 < body.size(); at += 2) {
    const unsigned unit = body[at] | body[at + 1] << 8;
    if (unit == 0) {
      // The terminator has to be the body's last two bytes.
      if (at + 2 != body.size()) p.lines.push_back("string: bytes after its NUL");
      return text;
    }
    // Units outside ASCII become '?', so they cannot match an expected plain name.
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  p.lines.push_back("string: no NUL");
  return text;
}

}  // namespace kbolt::test
