// SMM services table and SMRAM descriptors, with the standard PI layouts.
#pragma once

#include "Uefi/UefiTables.h"

// Describes what SMM code works with: the SMRAM regions and the system table through which it
// allocates memory, reaches I/O, publishes protocols and registers SMI handlers. The table reuses
// the boot services' function types for pool, pages and most protocol calls, and adds its own
// types where the SMM calls differ. It is read by position, so its assertions pin the slots for
// both pointer widths.
struct EFI_SMRAM_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_PHYSICAL_ADDRESS CpuStart;
  UINT64 PhysicalSize;
  UINT64 RegionState;
};
static_assert(sizeof(EFI_SMRAM_DESCRIPTOR) == 32);

// RegionState is a set of these bits: a closed, locked and cacheable region reads 0x02 | 0x04 |
// 0x08 = 0x0E.
inline constexpr UINT64 EFI_SMRAM_OPEN = 0x00000001;
inline constexpr UINT64 EFI_SMRAM_CLOSED = 0x00000002;
inline constexpr UINT64 EFI_SMRAM_LOCKED = 0x00000004;
inline constexpr UINT64 EFI_CACHEABLE = 0x00000008;
inline constexpr UINT64 EFI_ALLOCATED = 0x00000010;

struct EFI_SMM_CPU_IO2_PROTOCOL;
// Each value is the base-2 logarithm of the access size in bytes, so 1 << SMM_IO_UINT32 gives 4.
// The fixed underlying type keeps the argument 32 bits wide.
enum EFI_SMM_IO_WIDTH : UINT32 { SMM_IO_UINT8, SMM_IO_UINT16, SMM_IO_UINT32, SMM_IO_UINT64 };
// Count is in units of Width, not bytes: a Count of 4 with SMM_IO_UINT32 moves 16 bytes, and
// Buffer has to hold them all.
typedef EFI_STATUS(EFIAPI *EFI_SMM_CPU_IO2)(const EFI_SMM_CPU_IO2_PROTOCOL *This,
                                            EFI_SMM_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                            VOID *Buffer);
struct EFI_SMM_IO_ACCESS2 {
  EFI_SMM_CPU_IO2 Read;
  EFI_SMM_CPU_IO2 Write;
};
struct EFI_SMM_CPU_IO2_PROTOCOL {
  EFI_SMM_IO_ACCESS2 Mem;
  EFI_SMM_IO_ACCESS2 Io;
};
static_assert(sizeof(EFI_SMM_CPU_IO2_PROTOCOL) == 4 * sizeof(UINTN));

struct EFI_SMM_SYSTEM_TABLE2;
// Unlike the boot service of the same purpose, this one takes the system table first and the size
// of the table being installed last.
typedef EFI_STATUS(EFIAPI *EFI_SMM_INSTALL_CONFIGURATION_TABLE2)(
    const EFI_SMM_SYSTEM_TABLE2 *SystemTable, const EFI_GUID *Guid, VOID *Table, UINTN TableSize);
typedef VOID(EFIAPI *EFI_AP_PROCEDURE)(VOID *ProcedureArgument);
typedef EFI_STATUS(EFIAPI *EFI_SMM_STARTUP_THIS_AP)(EFI_AP_PROCEDURE Procedure, UINTN CpuNumber,
                                                    VOID *ProcArguments);
typedef EFI_STATUS(EFIAPI *EFI_SMM_NOTIFY_FN)(const EFI_GUID *Protocol, VOID *Interface,
                                              EFI_HANDLE Handle);
typedef EFI_STATUS(EFIAPI *EFI_SMM_REGISTER_PROTOCOL_NOTIFY)(const EFI_GUID *Protocol,
                                                             EFI_SMM_NOTIFY_FN Function,
                                                             VOID **Registration);
typedef EFI_STATUS(EFIAPI *EFI_SMM_INTERRUPT_MANAGE)(const EFI_GUID *HandlerType,
                                                     const VOID *Context, VOID *CommBuffer,
                                                     UINTN *CommBufferSize);
typedef EFI_STATUS(EFIAPI *EFI_SMM_HANDLER_ENTRY_POINT2)(EFI_HANDLE DispatchHandle,
                                                         const VOID *Context, VOID *CommBuffer,
                                                         UINTN *CommBufferSize);
typedef EFI_STATUS(EFIAPI *EFI_SMM_INTERRUPT_REGISTER)(EFI_SMM_HANDLER_ENTRY_POINT2 Handler,
                                                       const EFI_GUID *HandlerType,
                                                       EFI_HANDLE *DispatchHandle);
typedef EFI_STATUS(EFIAPI *EFI_SMM_INTERRUPT_UNREGISTER)(EFI_HANDLE DispatchHandle);

struct EFI_SMM_SYSTEM_TABLE2 {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *SmmFirmwareVendor;
  // On x64 four bytes of padding follow, so this field fills a whole slot and the next pointer
  // lands at 24 + 2 * 8 = 40. On IA32 there is no padding and it lands at 32.
  UINT32 SmmFirmwareRevision;
  EFI_SMM_INSTALL_CONFIGURATION_TABLE2 SmmInstallConfigurationTable;
  // Embedded by value, not by pointer, so its four function pointers take slots 3 to 6 and
  // SmmAllocatePool comes at slot 7.
  EFI_SMM_CPU_IO2_PROTOCOL SmmIo;
  EFI_ALLOCATE_POOL SmmAllocatePool;
  EFI_FREE_POOL SmmFreePool;
  EFI_ALLOCATE_PAGES SmmAllocatePages;
  EFI_FREE_PAGES SmmFreePages;
  EFI_SMM_STARTUP_THIS_AP SmmStartupThisAp;
  UINTN CurrentlyExecutingCpu;
  UINTN NumberOfCpus;
  UINTN *CpuSaveStateSize;
  VOID **CpuSaveState;
  // Bounds a walk of SmmConfigurationTable, the array in the next member.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *SmmConfigurationTable;
  EFI_INSTALL_PROTOCOL_INTERFACE SmmInstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE SmmUninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL SmmHandleProtocol;
  EFI_SMM_REGISTER_PROTOCOL_NOTIFY SmmRegisterProtocolNotify;
  EFI_LOCATE_HANDLE SmmLocateHandle;
  EFI_LOCATE_PROTOCOL SmmLocateProtocol;
  EFI_SMM_INTERRUPT_MANAGE SmiManage;
  EFI_SMM_INTERRUPT_REGISTER SmiHandlerRegister;
  EFI_SMM_INTERRUPT_UNREGISTER SmiHandlerUnRegister;
};
// Rounding up to 8 covers the tail padding on IA32, where 24 + 27 * 4 = 132 becomes 136 because
// the header holds 64-bit data. On x64 the sum is already 240.
static_assert(sizeof(EFI_SMM_SYSTEM_TABLE2) == (24 + 27 * sizeof(UINTN) + 7) / 8 * 8);
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmInstallConfigurationTable) ==
              24 + 2 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmIo) == 24 + 3 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmAllocatePool) == 24 + 7 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmFreePool) == 24 + 8 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, NumberOfTableEntries) == 24 + 16 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmInstallProtocolInterface) ==
              24 + 18 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmmLocateProtocol) == 24 + 23 * sizeof(UINTN));
static_assert(OFFSET_OF(EFI_SMM_SYSTEM_TABLE2, SmiHandlerUnRegister) == 24 + 26 * sizeof(UINTN));

inline constexpr UINT64 SMM_SMST_SIGNATURE = 0x54534D53ULL;  // "SMST"
