// The PI firmware-storage values the tool writes (PI specification, volume 3).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kbolt::ffs {

// EFI_FV_FILETYPE_*
inline constexpr std::uint8_t EFI_FV_FILETYPE_PEIM = 0x06;
inline constexpr std::uint8_t EFI_FV_FILETYPE_DRIVER = 0x07;
inline constexpr std::uint8_t EFI_FV_FILETYPE_APPLICATION = 0x09;
inline constexpr std::uint8_t EFI_FV_FILETYPE_SMM = 0x0A;
inline constexpr std::uint8_t EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// EFI_SECTION_*
inline constexpr std::uint8_t EFI_SECTION_PE32 = 0x10;
inline constexpr std::uint8_t EFI_SECTION_DXE_DEPEX = 0x13;
inline constexpr std::uint8_t EFI_SECTION_PEI_DEPEX = 0x1B;
inline constexpr std::uint8_t EFI_SECTION_VERSION = 0x14;
inline constexpr std::uint8_t EFI_SECTION_USER_INTERFACE = 0x15;
inline constexpr std::uint8_t EFI_SECTION_RAW = 0x19;
inline constexpr std::uint8_t EFI_SECTION_SMM_DEPEX = 0x1C;

// Dependency expression opcodes.
inline constexpr std::uint8_t EFI_DEP_PUSH = 0x02;
inline constexpr std::uint8_t EFI_DEP_AND = 0x03;
inline constexpr std::uint8_t EFI_DEP_TRUE = 0x06;
inline constexpr std::uint8_t EFI_DEP_END = 0x08;

// EFI_FFS_FILE_HEADER: 24 bytes, a 24-bit size, so no file reaches 16 MiB.
inline constexpr std::size_t kFileHeaderSize = 24;
inline constexpr std::size_t kMaxFileSize = 0xFFFFFF;
inline constexpr std::size_t kSectionHeaderSize = 4;
inline constexpr std::uint8_t FFS_ATTRIB_CHECKSUM = 0x40;
inline constexpr unsigned kDataAlignmentShift = 3;  // FFS_ATTRIB_DATA_ALIGNMENT, bits 3-5
inline constexpr std::uint8_t FFS_FIXED_CHECKSUM = 0xAA;
// EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID, stored
// complemented in a volume whose erased bytes read 0xFF.
inline constexpr std::uint8_t kWrittenFileState = static_cast<std::uint8_t>(~0x07u);
inline constexpr std::uint8_t kErasedByte = 0xFF;

// The alignments FFS_ATTRIB_DATA_ALIGNMENT can declare, by its 3-bit value.
inline constexpr std::size_t kDataAlignments[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};

// EFI_FIRMWARE_VOLUME_HEADER
inline constexpr std::size_t kVolumeHeaderSize = 0x38;
inline constexpr std::uint32_t kVolumeSignature = 0x4856465F;  // "_FVH"
inline constexpr std::uint8_t kVolumeRevision = 2;
// EFI_FVB2_READ_DISABLED_CAP | READ_ENABLED_CAP | READ_STATUS | MEMORY_MAPPED |
// ERASE_POLARITY; the alignment goes in bits 16-20 as a power of two.
inline constexpr std::uint32_t kVolumeAttributes = 0x00000C07;
inline constexpr unsigned kVolumeAlignmentShift = 16;
// Files start 8-byte aligned in the volume.
inline constexpr std::size_t kFileAlignment = 8;

}  // namespace kbolt::ffs
