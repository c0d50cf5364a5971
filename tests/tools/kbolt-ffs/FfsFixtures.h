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

// A PE32+ image of `size` bytes in all: the headers a loader reads (machine, optional
// header with its section alignment and subsystem, one section whose bytes run from 0x200
// to the end of the file), then a pattern.
inline std::vector<std::uint8_t> FakePe32Plus(std::uint32_t section_alignment,
                                              std::size_t size = 0x400, std::uint16_t magic = 0x20B,
                                              std::uint16_t subsystem = 11,
                                              std::uint16_t machine = 0x8664) {
  std::vector<std::uint8_t> pe(size, 0);
  const auto put = [&](std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) pe[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  constexpr std::size_t kHeaders = 0x200;
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x40;
  pe[0x40] = 'P';
  pe[0x41] = 'E';
  put(0x44, machine, 2);
  put(0x46, 1, 2);     // NumberOfSections
  put(0x54, 0xF0, 2);  // SizeOfOptionalHeader
  const std::size_t optional = 0x40 + 4 + 20;
  put(optional, magic, 2);
  put(optional + 32, section_alignment, 4);
  put(optional + 60, std::min(kHeaders, size), 4);  // SizeOfHeaders
  put(optional + 68, subsystem, 2);
  const std::size_t section = optional + 0xF0;
  std::copy_n(".text", 5, pe.begin() + static_cast<std::ptrdiff_t>(section));
  put(section + 16, size > kHeaders ? size - kHeaders : 0, 4);  // SizeOfRawData
  put(section + 20, kHeaders, 4);                               // PointerToRawData
  for (std::size_t i = kHeaders; i < size; ++i) pe[i] = static_cast<std::uint8_t>(i * 7);
  return pe;
}

class ScratchDir {
 public:
  ScratchDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("kbolt-ffs-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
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
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kbolt::test
