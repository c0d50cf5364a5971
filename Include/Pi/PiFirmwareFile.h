// Firmware files, their sections and the volumes that hold them, as PI volume 3 lays them
// out: the one list of these values, for the driver's own readers and for the host tools
// that write and check firmware storage (tools/firmware-storage). It is built into host
// programs too, so it names only built-in types and includes nothing.
#pragma once

// EFI_FV_FILETYPE_*
inline constexpr unsigned char EFI_FV_FILETYPE_RAW = 0x01;
inline constexpr unsigned char EFI_FV_FILETYPE_FREEFORM = 0x02;
inline constexpr unsigned char EFI_FV_FILETYPE_SECURITY_CORE = 0x03;
inline constexpr unsigned char EFI_FV_FILETYPE_PEI_CORE = 0x04;
inline constexpr unsigned char EFI_FV_FILETYPE_DXE_CORE = 0x05;
inline constexpr unsigned char EFI_FV_FILETYPE_PEIM = 0x06;
inline constexpr unsigned char EFI_FV_FILETYPE_DRIVER = 0x07;
inline constexpr unsigned char EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08;
inline constexpr unsigned char EFI_FV_FILETYPE_APPLICATION = 0x09;
inline constexpr unsigned char EFI_FV_FILETYPE_SMM = 0x0A;
inline constexpr unsigned char EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B;
inline constexpr unsigned char EFI_FV_FILETYPE_COMBINED_SMM_DXE = 0x0C;
inline constexpr unsigned char EFI_FV_FILETYPE_SMM_CORE = 0x0D;
inline constexpr unsigned char EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// EFI_SECTION_*
inline constexpr unsigned char EFI_SECTION_COMPRESSION = 0x01;
inline constexpr unsigned char EFI_SECTION_GUID_DEFINED = 0x02;
inline constexpr unsigned char EFI_SECTION_DISPOSABLE = 0x03;
inline constexpr unsigned char EFI_SECTION_PE32 = 0x10;
inline constexpr unsigned char EFI_SECTION_PIC = 0x11;
inline constexpr unsigned char EFI_SECTION_TE = 0x12;
inline constexpr unsigned char EFI_SECTION_DXE_DEPEX = 0x13;
inline constexpr unsigned char EFI_SECTION_VERSION = 0x14;
inline constexpr unsigned char EFI_SECTION_USER_INTERFACE = 0x15;
inline constexpr unsigned char EFI_SECTION_COMPATIBILITY16 = 0x16;
inline constexpr unsigned char EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
inline constexpr unsigned char EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
inline constexpr unsigned char EFI_SECTION_RAW = 0x19;
inline constexpr unsigned char EFI_SECTION_PEI_DEPEX = 0x1B;
inline constexpr unsigned char EFI_SECTION_SMM_DEPEX = 0x1C;
// EFI_GUID_DEFINED_SECTION.Attributes: the section must be processed (decoded) to be read.
inline constexpr unsigned short EFI_GUIDED_SECTION_PROCESSING_REQUIRED = 0x01;

// Dependency expression opcodes.
inline constexpr unsigned char EFI_DEP_PUSH = 0x02;
inline constexpr unsigned char EFI_DEP_AND = 0x03;
inline constexpr unsigned char EFI_DEP_TRUE = 0x06;
inline constexpr unsigned char EFI_DEP_END = 0x08;

// EFI_FFS_FILE_HEADER: 24 bytes (name 0-15, header checksum 16, data checksum 17, type 18,
// attributes 19, 24-bit size 20-22, state 23).
inline constexpr __SIZE_TYPE__ EFI_FFS_FILE_HEADER_SIZE = 24;
inline constexpr __SIZE_TYPE__ EFI_FFS_FILE_SIZE_MAX = 0xFFFFFF;
inline constexpr __SIZE_TYPE__ EFI_COMMON_SECTION_HEADER_SIZE = 4;
// A section whose 24-bit size reads all ones carries its size in a 32-bit field after it.
inline constexpr __SIZE_TYPE__ EFI_SECTION_SIZE_EXTENDED = 0xFFFFFF;
inline constexpr unsigned char FFS_ATTRIB_LARGE_FILE = 0x01;
inline constexpr unsigned char FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;  // the larger alignments
inline constexpr unsigned char FFS_ATTRIB_CHECKSUM = 0x40;
inline constexpr unsigned FFS_ATTRIB_DATA_ALIGNMENT_SHIFT = 3;  // bits 3-5
// The data checksum of a file without FFS_ATTRIB_CHECKSUM.
inline constexpr unsigned char FFS_FIXED_CHECKSUM = 0xAA;
// EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID, stored
// complemented in a volume whose erased bytes read 0xFF.
inline constexpr unsigned char EFI_FILE_STATE_WRITTEN = static_cast<unsigned char>(~0x07u);
// EFI_FILE_DELETED, as it reads in such a volume (the bit cleared).
inline constexpr unsigned char EFI_FILE_DELETED = 0x10;
// Files start 8-byte aligned in a volume.
inline constexpr __SIZE_TYPE__ EFI_FFS_FILE_ALIGNMENT = 8;

// EFI_FIRMWARE_VOLUME_HEADER: 0x38 bytes before the block map.
inline constexpr __SIZE_TYPE__ EFI_FV_HEADER_SIZE = 0x38;
inline constexpr __SIZE_TYPE__ EFI_FV_SIGNATURE_OFFSET = 0x28;
inline constexpr __SIZE_TYPE__ EFI_FV_ATTRIBUTES_OFFSET = 0x2C;
inline constexpr unsigned EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH"
inline constexpr unsigned char EFI_FVH_REVISION = 2;
inline constexpr unsigned EFI_FVB2_ERASE_POLARITY = 0x00000800;
// The volume's own alignment, a power of two, in bits 16-20 of the attributes.
inline constexpr unsigned EFI_FVB2_ALIGNMENT_SHIFT = 16;
