/*
 * Takes the built volume through the firmware's loading steps, where each step needs what the one
 * before it produced: the DXE services table, a volume handle, the volume protocol on that handle,
 * the file and its sections, and last a device path for LoadImage. The bytes read back are
 * compared with the build's own files before the image is loaded, so a difference ends the work
 * with no driver image made. Helpers and the entry point report through the same result pair, and
 * the first failure is returned at once.
 */
#include "qemu/DriverVolume.h"

#include "Guid/DxeServices.h"
#include "KestrelBoltSettings.h"
#include "Protocol/DevicePath.h"
#include "Protocol/FirmwareVolume2.h"
#include "Protocol/RegisterAccess.h"
#include "Protocol/SmmAccess2.h"
#include "Protocol/SmmBase2.h"
#include "qemu/DebugConsole.h"
#include "qemu/HostMemory.h"

namespace {

constexpr UINTN PAGE_SIZE = 4096;
// A device path longer than this, or with more nodes, is not one the firmware made.
constexpr UINTN MAX_DEVICE_PATH_NODES = 64;

// With no status given the result carries EFI_SUCCESS, which means that a check failed and not a
// firmware call. Callers must therefore test Failure against nullptr; Status alone does not tell
// success from a failed check.
DRIVER_VOLUME_RESULT Failed(const CHAR8 *Failure, EFI_STATUS Status = EFI_SUCCESS) {
  return {Status, Failure};
}

// Reads Length bytes from both sides, so the callers compare the sizes first and rely on && to
// skip this when they differ. A length of 0 counts as equal.
BOOLEAN SameBytes(const VOID *Left, const VOID *Right, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(Left);
  const UINT8 *B = static_cast<const UINT8 *>(Right);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// The "as built" wording is fixed, so call this only after the bytes have been compared and found
// equal.
VOID NoteSize(const CHAR8 *What, UINTN Size) {
  CHAR8 Storage[128];
  TextBuffer Note(Storage, sizeof(Storage));
  Note.Text(What);
  Note.Unsigned(Size);
  Note.Text(" bytes, as built");
  ConsoleNote(Note.Data());
}

// The first entry with the DXE services GUID decides: if its table has the wrong signature the
// answer is nullptr, and later entries are not tried.
DXE_SERVICES *FindDxeServices(const EFI_SYSTEM_TABLE *SystemTable) {
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = SystemTable->ConfigurationTable[Index];
    if (SameGuid(&Entry.VendorGuid, &gEfiDxeServicesTableGuid)) {
      auto *Services = static_cast<DXE_SERVICES *>(Entry.VendorTable);
      return Services->Hdr.Signature == DXE_SERVICES_SIGNATURE ? Services : nullptr;
    }
  }
  return nullptr;
}

// The SMM_DEPEX the driver file carries: the SMM base and SMM access protocols its entry
// cannot do without, and the register-access protocol it looks up once.
constexpr UINTN EXPECTED_DEPEX_GUIDS = 3;
// Each GUID costs one PUSH opcode and 16 bytes, joining three operands takes two ANDs, and END
// closes the code: 3 * 17 + 2 + 1 = 54 bytes.
constexpr UINTN EXPECTED_DEPEX_SIZE =
    EXPECTED_DEPEX_GUIDS * (1 + sizeof(EFI_GUID)) + (EXPECTED_DEPEX_GUIDS - 1) + 1;
VOID BuildExpectedDepex(UINT8 (&Code)[EXPECTED_DEPEX_SIZE]) {
  const EFI_GUID *Needed[EXPECTED_DEPEX_GUIDS] = {
      &gEfiSmmBase2ProtocolGuid, &gEfiSmmAccess2ProtocolGuid, &gRegisterAccessProtocolGuid};
  UINTN At = 0;
  for (UINTN Index = 0; Index < EXPECTED_DEPEX_GUIDS; Index++) {
    Code[At++] = EFI_DEP_PUSH;
    __builtin_memcpy(Code + At, Needed[Index], sizeof(EFI_GUID));
    At += sizeof(EFI_GUID);
    // The expression is postfix, so an AND can follow only once two operands are on the stack. The
    // first GUID gets none; the second and third each get one, which leaves a single result for
    // END.
    if (Index > 0) Code[At++] = EFI_DEP_AND;
  }
  Code[At++] = EFI_DEP_END;
}

// One section of the driver file through ReadSection; the firmware allocates the copy.
DRIVER_VOLUME_RESULT CheckSection(EFI_BOOT_SERVICES *BootServices,
                                  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume, EFI_SECTION_TYPE Type,
                                  const VOID *Expected, UINTN ExpectedSize, const CHAR8 *Call,
                                  const CHAR8 *Mismatch, const CHAR8 *Note) {
  // A null buffer pointer asks ReadSection to allocate the memory itself, which is why this
  // function has to free it.
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  const EFI_STATUS Status =
      Volume->ReadSection(Volume, &MODULE_FILE_GUID, Type, 0, &Buffer, &Size, &Authentication);
  if (EFI_ERROR(Status)) {
    return Failed(Call, Status);
  }
  // The size is compared first, so SameBytes does not run past the end of the shorter buffer. The
  // answer is kept in a variable because the buffer is freed before it is acted on, on both
  // outcomes.
  const BOOLEAN Same = Size == ExpectedSize && SameBytes(Buffer, Expected, Size);
  BootServices->FreePool(Buffer);
  if (!Same) {
    return Failed(Mismatch);
  }
  NoteSize(Note, Size);
  return {EFI_SUCCESS, nullptr};
}

// The volume handle's own path, then the file's node, then the end.
DRIVER_VOLUME_RESULT BuildFilePath(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE VolumeHandle,
                                   EFI_DEVICE_PATH_PROTOCOL **FilePath) {
  // This pointer refers to the path installed on the handle, which stays the firmware's; it is
  // copied from and not freed here.
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  EFI_STATUS Status = BootServices->HandleProtocol(VolumeHandle, &gEfiDevicePathProtocolGuid,
                                                   reinterpret_cast<VOID **>(&VolumePath));
  if (EFI_ERROR(Status)) {
    return Failed("the new volume's handle has no device path", Status);
  }
  // Counts the bytes in front of the end node, which is the part to be copied; the end node itself
  // is left out because the file's node has to take its place.
  UINTN VolumeBytes = 0;
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(VolumePath);
  UINTN Nodes = 0;
  for (; Nodes < MAX_DEVICE_PATH_NODES; Nodes++) {
    // A node's length is stored in bytes 2 and 3, low byte first, and includes the 4-byte header:
    // 0x14, 0x00 means 20 bytes. Reading it bytewise needs no alignment, which device path nodes
    // do not promise.
    const UINTN Length = Node[2] | static_cast<UINTN>(Node[3]) << 8;
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }
    // A length below the header size would put the next node inside this one, and a length of 0
    // would not advance at all.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return Failed("the volume's device path has a node shorter than its header");
    }
    VolumeBytes += Length;
    Node += Length;
  }
  // The count reaches the limit only when the loop ran out without meeting an end node. The end
  // may be the 64th node at the latest, after 63 others.
  if (Nodes == MAX_DEVICE_PATH_NODES) {
    return Failed("the volume's device path has no end node");
  }
  // A volume path with one 20-byte node gives 20 for that node, 20 for the file's node and 4 for
  // the end node, 44 bytes in all.
  const UINTN Total =
      VolumeBytes + sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  VOID *Path = nullptr;
  Status = BootServices->AllocatePool(EfiBootServicesData, Total, &Path);
  if (EFI_ERROR(Status)) {
    return Failed("no pool for the driver file's device path", Status);
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Path);
  __builtin_memcpy(Bytes, VolumePath, VolumeBytes);
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH File = {};
  File.Header.Type = MEDIA_DEVICE_PATH;
  File.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  // Only the low length byte is set; the high one is already 0 from the initializer, and the node
  // is far shorter than 256 bytes.
  File.Header.Length[0] = sizeof(File);
  __builtin_memcpy(&File.FvFileName, &MODULE_FILE_GUID, sizeof(EFI_GUID));
  __builtin_memcpy(Bytes + VolumeBytes, &File, sizeof(File));
  const EFI_DEVICE_PATH_PROTOCOL End = {
      END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}};
  __builtin_memcpy(Bytes + VolumeBytes + sizeof(File), &End, sizeof(End));
  *FilePath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  // From here the caller owns the pool block behind *FilePath and has to free it.
  return {EFI_SUCCESS, nullptr};
}

}  // namespace

DRIVER_VOLUME_RESULT LoadDriverFromVolume(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable,
                                          const BUILT_DRIVER_FILES &Built,
                                          EFI_HANDLE *DriverHandle) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  DXE_SERVICES *Dxe = FindDxeServices(SystemTable);
  if (Dxe == nullptr) {
    return Failed("no DXE services table (DXE_SERV) in the configuration table");
  }
  // These minimums protect later arithmetic: the attribute byte read below must lie inside the
  // volume, and FileSize minus the header size must not wrap around.
  if (Built.VolumeSize <= EFI_FV_ATTRIBUTES_OFFSET + 4 ||
      Built.FileSize <= EFI_FFS_FILE_HEADER_SIZE) {
    return Failed("KestrelBolt.fv or KestrelBolt.ffs is too short to be one");
  }
  // The volume declares its alignment in attribute bits 16-20; pages give 4 KiB.
  const UINT32 Attributes = Built.Volume[EFI_FV_ATTRIBUTES_OFFSET + 2] & 0x1F;
  // The field is a power of two: 12 means 4096 and passes, 13 means 8192 and is refused, since
  // AllocatePages promises no more than page alignment. The shift is 64 bits wide because the
  // field can hold up to 31.
  if ((1ULL << Attributes) > PAGE_SIZE) {
    return Failed("KestrelBolt.fv asks for an alignment above a page");
  }

  // A copy on its own pages: the firmware keeps using the volume where it was handed over.
  const UINTN Pages = (Built.VolumeSize + PAGE_SIZE - 1) / PAGE_SIZE;
  // Pages is rounded up, so 4096 bytes take one page and 4097 take two. The pages must stay
  // allocated after this function returns, because the firmware goes on reading the volume from
  // them.
  EFI_PHYSICAL_ADDRESS Address = 0;
  EFI_STATUS Status =
      BootServices->AllocatePages(AllocateAnyPages, EfiBootServicesData, Pages, &Address);
  if (EFI_ERROR(Status)) {
    return Failed("no pages for KestrelBolt.fv", Status);
  }
  VOID *VolumeCopy = reinterpret_cast<VOID *>(static_cast<UINTN>(Address));
  __builtin_memcpy(VolumeCopy, Built.Volume, Built.VolumeSize);
  EFI_HANDLE VolumeHandle = nullptr;
  Status = Dxe->ProcessFirmwareVolume(VolumeCopy, Built.VolumeSize, &VolumeHandle);
  if (EFI_ERROR(Status)) {
    return Failed("ProcessFirmwareVolume(KestrelBolt.fv)", Status);
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  Status = BootServices->HandleProtocol(VolumeHandle, &gEfiFirmwareVolume2ProtocolGuid,
                                        reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR(Status)) {
    return Failed("the new volume has no EFI_FIRMWARE_VOLUME2_PROTOCOL", Status);
  }
  ConsoleNote("volume: ProcessFirmwareVolume made a handle with EFI_FIRMWARE_VOLUME2_PROTOCOL");

  // The whole file: its type, and its data (everything after the header) as built.
  VOID *FileData = nullptr;
  // As in CheckSection, the null FileData makes the firmware allocate the copy, and it is freed
  // below.
  UINTN FileDataSize = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES FileAttributes = 0;
  UINT32 Authentication = 0;
  Status = Volume->ReadFile(Volume, &MODULE_FILE_GUID, &FileData, &FileDataSize, &Type,
                            &FileAttributes, &Authentication);
  if (EFI_ERROR(Status)) {
    return Failed("ReadFile(MODULE_FILE_GUID)", Status);
  }
  // Compared before FreePool, since the data is gone afterwards. The file header is skipped on the
  // built side because ReadFile returns what follows it.
  const BOOLEAN FileAsBuilt =
      FileDataSize == Built.FileSize - EFI_FFS_FILE_HEADER_SIZE &&
      SameBytes(FileData, Built.File + EFI_FFS_FILE_HEADER_SIZE, FileDataSize);
  BootServices->FreePool(FileData);
  if (Type != EFI_FV_FILETYPE_SMM) {
    return Failed("ReadFile answers a type other than EFI_FV_FILETYPE_SMM");
  }
  if (!FileAsBuilt) {
    return Failed("ReadFile's data differs from KestrelBolt.ffs");
  }
  NoteSize("volume: ReadFile type 0x0A, data ", FileDataSize);

  DRIVER_VOLUME_RESULT Result = CheckSection(
      BootServices, Volume, EFI_SECTION_PE32, Built.Image, Built.ImageSize, "ReadSection(PE32)",
      "ReadSection(PE32) differs from KestrelBolt.efi", "volume: ReadSection PE32 ");
  if (Result.Failure != nullptr) {
    return Result;
  }
  UINT8 Depex[EXPECTED_DEPEX_SIZE];
  BuildExpectedDepex(Depex);
  Result = CheckSection(BootServices, Volume, EFI_SECTION_SMM_DEPEX, Depex, sizeof(Depex),
                        "ReadSection(SMM_DEPEX)",
                        "ReadSection(SMM_DEPEX) is not PUSH SMM base, PUSH SMM access, AND, PUSH "
                        "register access, AND, END",
                        "volume: ReadSection SMM_DEPEX ");
  if (Result.Failure != nullptr) {
    return Result;
  }
  // The section holds UTF-16 text, so each character is widened. sizeof counts the terminating
  // zero too, and it is compared as part of the section.
  CHAR16 Name[sizeof(KBOLT_MODULE_NAME)];
  for (UINTN Index = 0; Index < sizeof(KBOLT_MODULE_NAME); Index++) {
    Name[Index] = static_cast<CHAR16>(KBOLT_MODULE_NAME[Index]);
  }
  Result = CheckSection(BootServices, Volume, EFI_SECTION_USER_INTERFACE, Name, sizeof(Name),
                        "ReadSection(USER_INTERFACE)",
                        "ReadSection(USER_INTERFACE) is not \"KestrelBolt\"",
                        "volume: ReadSection USER_INTERFACE ");
  if (Result.Failure != nullptr) {
    return Result;
  }

  EFI_DEVICE_PATH_PROTOCOL *FilePath = nullptr;
  Result = BuildFilePath(BootServices, VolumeHandle, &FilePath);
  if (Result.Failure != nullptr) {
    return Result;
  }
  // With no source buffer given, LoadImage has to find the image through the device path, which
  // sends it back to the volume registered above. FALSE says that this is not a boot manager's
  // request.
  Status = BootServices->LoadImage(FALSE, ImageHandle, FilePath, nullptr, 0, DriverHandle);
  // Freed before the status is looked at, so the path is released whether or not the load worked.
  BootServices->FreePool(FilePath);
  if (EFI_ERROR(Status)) {
    return Failed("LoadImage(volume device path + KestrelBolt file node)", Status);
  }
  ConsoleNote("volume: LoadImage from the volume's device path and the file's node");
  return {EFI_SUCCESS, nullptr};
}
