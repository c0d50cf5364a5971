/*
 * Goes from the image handle to its loaded image, from there to the device's file system, and
 * opens a path on that volume. ReadVolumeFile then copies the whole file into pool and closes the
 * file whether or not the read succeeded.
 */
#include "qemu/VolumeFiles.h"

#include "Protocol/LoadedImage.h"
#include "Protocol/SimpleFileSystem.h"

namespace {

// A driver image or volume is far smaller; anything bigger is a mistake on the ESP. (The
// plan is read in pieces, whatever its size.)
constexpr UINT64 MAX_FILE_SIZE = 16ULL << 20;

EFI_STATUS ReadOpenFile(EFI_FILE_PROTOCOL *File, EFI_BOOT_SERVICES *BootServices, UINT8 **Data,
                        UINTN *Size) {
  UINT64 End = 0;
  // The position at the end of the file is its size. It must go back to 0 before the reads, which
  // start at the current position.
  EFI_STATUS Status = File->SetPosition(File, EFI_FILE_POSITION_END);
  if (!EFI_ERROR(Status)) {
    Status = File->GetPosition(File, &End);
  }
  if (!EFI_ERROR(Status)) {
    Status = File->SetPosition(File, 0);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (End > MAX_FILE_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  VOID *Buffer = nullptr;
  // The extra byte holds the closing NUL, so an empty file still gets a valid one-byte buffer.
  Status = BootServices->AllocatePool(EfiBootServicesData, End + 1, &Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  UINTN Done = 0;
  // Read may hand back less than asked; a read of nothing before the end is an error.
  for (UINTN Round = 0; Done < End && Round < 4096; Round++) {
    // Chunk goes in as the bytes wanted and comes back as the bytes read: if a 10-byte file yields
    // 6 first, the next round asks for 4 at offset 6.
    UINTN Chunk = End - Done;
    Status = File->Read(File, &Chunk, Bytes + Done);
    if (EFI_ERROR(Status) || Chunk == 0) {
      break;
    }
    Done += Chunk;
  }
  // Reached short after a read error, an empty read or 4096 rounds; the caller gets no pointer
  // then, so the buffer is freed here.
  if (Done != End) {
    BootServices->FreePool(Buffer);
    // An empty read leaves Status at success, which must not be returned without data.
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  Bytes[End] = 0;
  *Data = Bytes;
  *Size = End;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS OpenVolumeFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                          const CHAR16 *Path, EFI_FILE_PROTOCOL **File) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  EFI_STATUS Status = BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                                   reinterpret_cast<VOID **>(&Image));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  Status = BootServices->HandleProtocol(Image->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                                        reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = Volume->OpenVolume(Volume, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *File = nullptr;
  Status = Root->Open(Root, File, Path, EFI_FILE_MODE_READ, 0);
  // The opened file does not depend on the root handle, which is closed even when Open failed.
  Root->Close(Root);
  return Status;
}

EFI_STATUS ReadVolumeFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                          const CHAR16 *Path, UINT8 **Data, UINTN *Size) {
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status = OpenVolumeFile(ImageHandle, BootServices, Path, &File);
  if (!EFI_ERROR(Status)) {
    Status = ReadOpenFile(File, BootServices, Data, Size);
    File->Close(File);
  }
  return Status;
}
