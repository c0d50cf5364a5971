// EFI_FIRMWARE_VOLUME2_PROTOCOL: files and sections of a firmware volume, read through the
// firmware's own volume code (PI specification, volume 3).
#pragma once

#include "Pi/PiFirmwareFile.h"
#include "Uefi/UefiTables.h"

// The key a caller passes to the boot services to find this interface. Matching is on all 16
// bytes, so one changed digit makes the lookup fail rather than return a wrong interface.
inline constexpr EFI_GUID gEfiFirmwareVolume2ProtocolGuid = {
    0x220e73b6, 0x6bdb, 0x4413, {0x84, 0x05, 0xb9, 0x74, 0xb1, 0x08, 0x61, 0x9a}};

typedef UINT8 EFI_FV_FILETYPE;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT8 EFI_SECTION_TYPE;
typedef UINT64 EFI_FV_ATTRIBUTES;

// Declared ahead so that the function types below can take a This pointer before the structure
// that holds them is complete.
struct EFI_FIRMWARE_VOLUME2_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_FV_GET_ATTRIBUTES)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  EFI_FV_ATTRIBUTES *FvAttributes);
typedef EFI_STATUS(EFIAPI *EFI_FV_SET_ATTRIBUTES)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                  EFI_FV_ATTRIBUTES *FvAttributes);
// With *Buffer NULL the firmware allocates the buffer (boot-services pool).
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_FILE)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                             const EFI_GUID *NameGuid, VOID **Buffer,
                                             UINTN *BufferSize, EFI_FV_FILETYPE *FoundType,
                                             EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                                             UINT32 *AuthenticationStatus);
// Takes the same *Buffer convention as ReadFile. SectionInstance counts from 0 among the sections
// of SectionType in the file, so 0 asks for the first one of that type.
typedef EFI_STATUS(EFIAPI *EFI_FV_READ_SECTION)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                                const EFI_GUID *NameGuid,
                                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                                VOID **Buffer, UINTN *BufferSize,
                                                UINT32 *AuthenticationStatus);

// The firmware fills this table, so the order and width of the members are a binary contract:
// moving or dropping one makes every later call go through the wrong slot. Members typed VOID *
// only hold their place and need a proper function type before they can be called.
struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  EFI_FV_GET_ATTRIBUTES GetVolumeAttributes;
  EFI_FV_SET_ATTRIBUTES SetVolumeAttributes;
  EFI_FV_READ_FILE ReadFile;
  EFI_FV_READ_SECTION ReadSection;
  VOID *WriteFile;
  VOID *GetNextFile;
  // With 8-byte pointers, 4 bytes of padding follow this field so that ParentHandle is aligned at
  // offset 56. That is why the size below is ten whole pointers although this member is 32 bits
  // wide.
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  VOID *GetInfo;
  VOID *SetInfo;
};
// With 8-byte pointers ReadSection sits at 24 and KeySize at 48; the checks stop the build if a
// member before either one is added or lost.
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection) == 3 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 6 * sizeof(UINTN));
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 10 * sizeof(UINTN));
