// Small inputs for the packaging tests: a PE32+ header with a chosen section alignment,
// and a scratch directory that is gone after the test.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kbolt::test {

// The headers a PE32+ loader looks at first, then `size` bytes in all.
inline std::vector<std::uint8_t> FakePe32Plus(std::uint32_t section_alignment,
                                              std::size_t size = 0x400,
                                              std::uint16_t magic = 0x20B) {
  // The size must be at least 0x7C, because the last header byte written below is at 0x7B.
  std::vector<std::uint8_t> pe(size, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  // Offset 0x3C holds the file offset of the PE signature, which is placed right behind the
  // 64-byte DOS header.
  pe[0x3C] = 0x40;
  pe[0x40] = 'P';
  pe[0x41] = 'E';
  pe[0x44] = 0x64;  // machine 0x8664
  pe[0x45] = 0x86;
  // The 4-byte signature and the 20-byte COFF header put the optional header at 0x58, and its
  // section alignment at 0x78.
  const std::size_t optional = 0x40 + 4 + 20;
  pe[optional] = static_cast<std::uint8_t>(magic);
  pe[optional + 1] = static_cast<std::uint8_t>(magic >> 8);
  for (int i = 0; i < 4; ++i) {
    // Little-endian: 0x1000 is stored as 00 10 00 00.
    pe[optional + 32 + i] = static_cast<std::uint8_t>(section_alignment >> (8 * i));
  }
  // A varying pattern makes lost or shifted body bytes show; it repeats after 256 bytes.
  for (std::size_t i = 0x200; i < size; ++i) pe[i] = static_cast<std::uint8_t>(i * 7);
  return pe;
}

class ScratchDir {
 public:
  ScratchDir() {
    // The process ID separates test programs running side by side, the counter separates
    // directories within one.
    path_ = std::filesystem::temp_directory_path() /
            ("kbolt-ffs-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // A killed run may have left a directory under a process ID that is now reused.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string &name) const { return (path_ / name).string(); }
  const std::filesystem::path &path() const { return path_; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    // The iterator promises no order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string &path) {
  // A file that cannot be opened reads as an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kbolt::test
