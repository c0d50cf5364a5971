// Simple file system and file protocols: how an application reads files from the volume it
// was loaded from.
#pragma once

#include "Uefi/UefiTables.h"

// Looked up on the handle of the device that holds the volume; the interface found there leads to
// files only through OpenVolume.
inline constexpr EFI_GUID gEfiSimpleFileSystemProtocolGuid = {
    0x964e5b22, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

inline constexpr UINT64 EFI_FILE_MODE_READ = 0x0000000000000001ULL;
// SetPosition with this value moves to the end of the file.
inline constexpr UINT64 EFI_FILE_POSITION_END = 0xFFFFFFFFFFFFFFFFULL;

struct EFI_FILE_PROTOCOL;
// FileName is resolved relative to This, which may be a directory such as the volume's root. The
// new handle is separate from This, and each of the two needs its own Close.
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                          const CHAR16 *FileName, UINT64 OpenMode,
                                          UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL *This);
// Delete closes the handle as well, even when the file could not be removed, so This must not be
// used or closed afterwards.
typedef EFI_STATUS(EFIAPI *EFI_FILE_DELETE)(EFI_FILE_PROTOCOL *This);
// *BufferSize is the buffer's capacity going in and the number of bytes read coming out, so it
// must be set again before each call. At the end of a file the call succeeds with *BufferSize 0.
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize,
                                           VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 *Position);
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 Position);
// BufferSize is a pointer here because the call reports the size it needs when the buffer is too
// small; SetInfo takes it by value since the size only goes in.
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL *This,
                                              const EFI_GUID *InformationType, UINTN *BufferSize,
                                              VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_INFO)(EFI_FILE_PROTOCOL *This,
                                              const EFI_GUID *InformationType, UINTN BufferSize,
                                              VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH)(EFI_FILE_PROTOCOL *This);

// Revision 1 members; the revision 2 asynchronous members that follow are not used.
struct EFI_FILE_PROTOCOL {
  // 64 bits wide whatever the pointer size, which is why the checks below count 8 bytes and then
  // whole pointers.
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  EFI_FILE_SET_INFO SetInfo;
  EFI_FILE_FLUSH Flush;
};
// With 8-byte pointers this makes Open 8, Read 32, GetPosition 48 and SetPosition 56, in a table
// of 88 bytes. A slot out of place would turn a read into some other file operation, such as a
// delete.
static_assert(sizeof(EFI_FILE_PROTOCOL) == 8 + 10 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Open) == 8);
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Read) == 8 + 3 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, GetPosition) == 8 + 5 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, SetPosition) == 8 + 6 * sizeof(UINTN));

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
// Hands back the root directory as an ordinary file handle, which the caller closes when done with
// it.
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root);

// The entry point to the volume: OpenVolume yields the root, the root's Open yields files, and
// those are read and closed through EFI_FILE_PROTOCOL.
struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 8 + sizeof(UINTN));
