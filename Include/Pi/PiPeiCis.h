// The PEI services table, PPI and notification descriptors and the PEIM entry point, with
// the standard PI layouts (volume 1). Pointers are UINTN wide: 8 bytes on x64, 4 on IA32.
#pragma once

#include "Pi/PiHob.h"
#include "Pi/PiStatusCode.h"
#include "Uefi/UefiTables.h"

// Gives the driver its binary view of the PEI core. The entry point receives a file handle and a
// pointer to the services table pointer, and hands that same double pointer back as the first
// argument of the typed services, RegisterForShadow excepted. PPIs and notifications go to the
// core as lists of descriptors whose flags tell the kinds apart. The table is used by position
// alone, so the member order is the contract, and the assertions after the struct pin it.
typedef VOID *EFI_PEI_FILE_HANDLE;

inline constexpr UINT64 PEI_SERVICES_SIGNATURE = 0x5652455320494550ULL;  // "PEI SERV"

inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PIC = 0x00000001;
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010;
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x00000020;
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH = 0x00000040;
// Marks the last descriptor of a list. No count is passed beside a list, so without this bit the
// core would read on past the array. A list of one PPI carries 0x10 | 0x80000000 = 0x80000010 in
// its only entry.
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

struct EFI_PEI_PPI_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID *Guid;
  VOID *Ppi;
};
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 3 * sizeof(UINTN));

// Declared ahead because the notification callback takes pointers to both structs, while the
// descriptor itself holds a pointer to that callback.
struct EFI_PEI_SERVICES;
struct EFI_PEI_NOTIFY_DESCRIPTOR;
typedef EFI_STATUS(EFIAPI *EFI_PEIM_NOTIFY_ENTRY_POINT)(
    const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
    VOID *Ppi);
// Has the same three-word shape as a PPI descriptor, with Notify in the place of Ppi, so only the
// flags show which of the two an entry is.
struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID *Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};

typedef EFI_STATUS(EFIAPI *EFI_PEIM_ENTRY_POINT2)(EFI_PEI_FILE_HANDLE FileHandle,
                                                  const EFI_PEI_SERVICES **PeiServices);

typedef EFI_STATUS(EFIAPI *EFI_PEI_INSTALL_PPI)(const EFI_PEI_SERVICES **PeiServices,
                                                const EFI_PEI_PPI_DESCRIPTOR *PpiList);
typedef EFI_STATUS(EFIAPI *EFI_PEI_REINSTALL_PPI)(const EFI_PEI_SERVICES **PeiServices,
                                                  const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                                  const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
// Several PPIs may share one GUID; Instance picks among them, counting from 0.
typedef EFI_STATUS(EFIAPI *EFI_PEI_LOCATE_PPI)(const EFI_PEI_SERVICES **PeiServices,
                                               const EFI_GUID *Guid, UINTN Instance,
                                               EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi);
typedef EFI_STATUS(EFIAPI *EFI_PEI_NOTIFY_PPI)(const EFI_PEI_SERVICES **PeiServices,
                                               const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_HOB_LIST)(const EFI_PEI_SERVICES **PeiServices,
                                                 VOID **HobList);
// Length covers the whole HOB, header included: a GUID HOB with 8 bytes of data asks for 24 + 8 =
// 32. Being a UINT16, it cannot express 64 KiB or more.
typedef EFI_STATUS(EFIAPI *EFI_PEI_CREATE_HOB)(const EFI_PEI_SERVICES **PeiServices, UINT16 Type,
                                               UINT16 Length, VOID **Hob);
typedef EFI_STATUS(EFIAPI *EFI_PEI_ALLOCATE_PAGES)(const EFI_PEI_SERVICES **PeiServices,
                                                   EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                                   EFI_PHYSICAL_ADDRESS *Memory);
typedef EFI_STATUS(EFIAPI *EFI_PEI_ALLOCATE_POOL)(const EFI_PEI_SERVICES **PeiServices, UINTN Size,
                                                  VOID **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_PEI_REPORT_STATUS_CODE)(const EFI_PEI_SERVICES **PeiServices,
                                                       EFI_STATUS_CODE_TYPE Type,
                                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                       const EFI_GUID *CallerId,
                                                       const EFI_STATUS_CODE_DATA *Data);
// Identifies the module by its file handle alone, so the handle given to the entry point is what
// has to be passed here.
typedef EFI_STATUS(EFIAPI *EFI_PEI_REGISTER_FOR_SHADOW)(EFI_PEI_FILE_HANDLE FileHandle);

// Members this driver never calls are kept as untyped entry points: only their place in
// the table matters.
typedef VOID(EFIAPI *EFI_PEI_SERVICE_NOT_USED)();

struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_INSTALL_PPI InstallPpi;
  EFI_PEI_REINSTALL_PPI ReInstallPpi;
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  // The placeholder type holds the slot but declares no parameters. Before such a member is
  // called, it needs its real prototype in the same place.
  EFI_PEI_SERVICE_NOT_USED GetBootMode;
  EFI_PEI_SERVICE_NOT_USED SetBootMode;
  EFI_PEI_GET_HOB_LIST GetHobList;
  EFI_PEI_CREATE_HOB CreateHob;
  EFI_PEI_SERVICE_NOT_USED FfsFindNextVolume;
  EFI_PEI_SERVICE_NOT_USED FfsFindNextFile;
  EFI_PEI_SERVICE_NOT_USED FfsFindSectionData;
  EFI_PEI_SERVICE_NOT_USED InstallPeiMemory;
  EFI_PEI_ALLOCATE_PAGES AllocatePages;
  EFI_PEI_ALLOCATE_POOL AllocatePool;
  EFI_PEI_SERVICE_NOT_USED CopyMem;
  EFI_PEI_SERVICE_NOT_USED SetMem;
  EFI_PEI_REPORT_STATUS_CODE ReportStatusCode;
  EFI_PEI_SERVICE_NOT_USED ResetSystem;
  // CpuIo and PciCfg are pointers to interfaces, not functions, yet each takes one slot and counts
  // in the offsets below.
  VOID *CpuIo;
  VOID *PciCfg;
  EFI_PEI_SERVICE_NOT_USED FfsFindFileByName;
  EFI_PEI_SERVICE_NOT_USED FfsGetFileInfo;
  EFI_PEI_SERVICE_NOT_USED FfsGetVolumeInfo;
  EFI_PEI_REGISTER_FOR_SHADOW RegisterForShadow;
  EFI_PEI_SERVICE_NOT_USED FindSectionData3;
  EFI_PEI_SERVICE_NOT_USED FfsGetFileInfo2;
  EFI_PEI_SERVICE_NOT_USED ResetSystem2;
  EFI_PEI_SERVICE_NOT_USED FreePages;
};
// The 28 slots follow a 24-byte header, which makes 248 bytes on x64 and 136 on IA32.
// ReportStatusCode has 16 slots before it, so it sits at 24 + 16 * 8 = 152 on x64 and at 88 on
// IA32.
static_assert(sizeof(EFI_PEI_SERVICES) == sizeof(EFI_TABLE_HEADER) + 28 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_PEI_SERVICES, ReportStatusCode) ==
              sizeof(EFI_TABLE_HEADER) + 16 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_PEI_SERVICES, RegisterForShadow) ==
              sizeof(EFI_TABLE_HEADER) + 23 * sizeof(UINTN));

// Installed by the PEI core when permanent memory is installed.
inline constexpr EFI_GUID gEfiPeiMemoryDiscoveredPpiGuid = {
    0xf894643d, 0xc449, 0x42d1, {0x8e, 0xa8, 0x85, 0xbd, 0xd8, 0xc6, 0x5b, 0xde}};

// A HOB of the PEI pool: the header, then the caller's bytes.
inline constexpr UINT16 EFI_HOB_TYPE_MEMORY_POOL = 0x0007;
