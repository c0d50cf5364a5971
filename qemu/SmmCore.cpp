/*
 * Plays the SMM core for the driver: it fills an SMM system table whose pool and protocol services
 * work and whose other services refuse, and publishes the two UEFI protocols that lead a driver to
 * that table and describe its memory. SmmCoreStart must succeed before the driver starts, since it
 * allocates the arena that the pool services walk. The driver reaches the protocol database
 * through the table and the host through SmmCoreInstall and SmmCoreLocate, so each side finds what
 * the other installed. All state sits in module variables without a lock, and the table reports a
 * single CPU.
 */
#include "qemu/SmmCore.h"

#include "Protocol/SmmAccess2.h"
#include "Protocol/SmmBase2.h"
#include "qemu/HostMemory.h"

namespace {

// Pool blocks: a header, then the caller's bytes, 16-byte aligned, walked from the arena
// start. Adjacent free blocks merge on release, so the status-code records that come and
// go one report at a time do not fragment the arena.
struct POOL_BLOCK {
  // PoolFree checks this together with InUse before it changes a block, to refuse a pointer that
  // PoolAllocate did not hand out.
  UINT32 Signature;
  UINT32 InUse;
  UINT64 Size;  // bytes after the header
};
// A 16-byte header, sizes rounded up to 16 and a page-aligned arena together keep each address
// handed out 16-byte aligned.
static_assert(sizeof(POOL_BLOCK) == 16);
constexpr UINT32 POOL_SIGNATURE = 0x6c6f6f70;  // "pool"

// One protocol on one handle. The GUID is copied in, but Interface is only the installer's
// pointer, so what it points to must outlive the entry.
struct SMM_PROTOCOL_ENTRY {
  EFI_HANDLE Handle;
  EFI_GUID Protocol;
  VOID *Interface;
};

// A handle is the address of one of these, which makes it distinct from the others.
struct SMM_HANDLE {
  UINT64 Signature;
};
constexpr UINT64 SMM_HANDLE_SIGNATURE = 0x6c646e68;  // "hndl"

EFI_BOOT_SERVICES *mBootServices;
UINT8 *mArena;
UINTN mArenaSize;
// Counts requests refused for their size or for lack of a fitting block, but not calls with
// invalid parameters or page requests.
UINTN mPoolFailures;
// Entries 0 to mProtocolCount - 1 are in use, without gaps and in the order of installation;
// lookups rely on both.
SMM_PROTOCOL_ENTRY mProtocols[SMM_PROTOCOL_LIMIT];
UINTN mProtocolCount;
// Slots are handed out in order and not taken back: uninstalling a protocol frees its entry above
// but not its handle.
SMM_HANDLE mHandles[SMM_PROTOCOL_LIMIT];
UINTN mHandleCount;
EFI_SMM_SYSTEM_TABLE2 mSmst;
EFI_SMM_BASE2_PROTOCOL mSmmBase2;
EFI_SMM_ACCESS2_PROTOCOL mSmmAccess2;
// Null until the first UEFI install creates the handle; the second protocol then joins the same
// one.
EFI_HANDLE mUefiHandle;

POOL_BLOCK *FirstBlock() {
  return reinterpret_cast<POOL_BLOCK *>(mArena);
}

// A block at arena offset 0 with Size 32 is followed by one at offset 16 + 32 = 48. Null means
// that the block reaches the arena's end.
POOL_BLOCK *NextBlock(POOL_BLOCK *Block) {
  UINT8 *Next = reinterpret_cast<UINT8 *>(Block) + sizeof(POOL_BLOCK) + Block->Size;
  return Next < mArena + mArenaSize ? reinterpret_cast<POOL_BLOCK *>(Next) : nullptr;
}

// No arena can hold more headers than this, so a walk bounded by it ends even if an overwritten
// Size would send it round in circles.
constexpr UINTN MaxBlocks() {
  return SMRAM_ARENA_PAGES * 4096 / sizeof(POOL_BLOCK);
}

// ---- SMM pool ----

EFI_STATUS EFIAPI PoolAllocate(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  // The type is only checked for its range: all types share the one arena.
  if (Buffer == nullptr || PoolType >= EfiMaxMemoryType) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  // A Size of 20 becomes 32, and 32 stays 32. A Size close to the largest UINTN wraps round to a
  // small number, which the Rounded < Size test catches.
  const UINTN Rounded = (Size + 15) & ~static_cast<UINTN>(15);
  if (Size == 0 || Rounded < Size || Rounded > mArenaSize) {
    mPoolFailures++;
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_BLOCK *Block = FirstBlock();
  for (UINTN Walk = 0; Block != nullptr && Walk < MaxBlocks(); Walk++, Block = NextBlock(Block)) {
    if (Block->InUse != 0 || Block->Size < Rounded) {
      continue;
    }
    // Split off the rest when it can hold a block of its own.
    if (Block->Size >= Rounded + sizeof(POOL_BLOCK) + 16) {
      // Taking 32 bytes from a block of 96 leaves a rest at 48 bytes past the header's start, with
      // Size 96 - 32 - 16 = 48. A block of 48 is below the limit of 32 + 16 + 16 = 64 and is
      // handed out whole. Rest->Size is computed from the old Block->Size, so it must be set
      // before that shrinks.
      POOL_BLOCK *Rest = reinterpret_cast<POOL_BLOCK *>(reinterpret_cast<UINT8 *>(Block) +
                                                        sizeof(POOL_BLOCK) + Rounded);
      Rest->Signature = POOL_SIGNATURE;
      Rest->InUse = 0;
      Rest->Size = Block->Size - Rounded - sizeof(POOL_BLOCK);
      Block->Size = Rounded;
    }
    Block->InUse = 1;
    *Buffer = Block + 1;
    return EFI_SUCCESS;
  }
  mPoolFailures++;
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI PoolFree(VOID *Buffer) {
  UINT8 *Address = static_cast<UINT8 *>(Buffer);
  // The range is checked first because the header is read from the 16 bytes below the address,
  // which must lie inside the arena.
  if (Address == nullptr || Address < mArena + sizeof(POOL_BLOCK) ||
      Address >= mArena + mArenaSize) {
    return EFI_INVALID_PARAMETER;
  }
  POOL_BLOCK *Block = reinterpret_cast<POOL_BLOCK *>(Address) - 1;
  // A second release of a block that was not handed out again finds InUse at 0 and is refused.
  if (Block->Signature != POOL_SIGNATURE || Block->InUse == 0) {
    return EFI_INVALID_PARAMETER;
  }
  Block->InUse = 0;
  // Merge with every free block that follows, then let the walk from the start merge the
  // block before: the arena stays a list of maximal free runs.
  POOL_BLOCK *Run = FirstBlock();
  // After a merge Run stays where it is, so that its new neighbour is tried too. Free blocks of
  // 32, 48 and 64 in a row become 32 + 16 + 48 = 96, then 96 + 16 + 64 = 176, since each absorbed
  // header turns into usable bytes.
  for (UINTN Walk = 0; Run != nullptr && Walk < MaxBlocks(); Walk++) {
    POOL_BLOCK *Next = NextBlock(Run);
    if (Run->InUse == 0 && Next != nullptr && Next->InUse == 0) {
      Run->Size += sizeof(POOL_BLOCK) + Next->Size;
      continue;
    }
    Run = Next;
  }
  return EFI_SUCCESS;
}

// ---- SMM protocol database ----

EFI_STATUS EFIAPI InstallProtocol(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                  EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  // A handle carries a protocol at most once. A null handle gets a fresh one below, which can hold
  // no duplicate, so the search is skipped.
  if (*Handle != nullptr) {
    for (UINTN Index = 0; Index < mProtocolCount; Index++) {
      if (mProtocols[Index].Handle == *Handle && SameGuid(&mProtocols[Index].Protocol, Protocol)) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  // Both limits are tested before anything is written, so a refused install leaves the caller's
  // handle and the database unchanged.
  if (mProtocolCount >= SMM_PROTOCOL_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (*Handle == nullptr) {
    if (mHandleCount >= SMM_PROTOCOL_LIMIT) {
      return EFI_OUT_OF_RESOURCES;
    }
    mHandles[mHandleCount].Signature = SMM_HANDLE_SIGNATURE;
    *Handle = &mHandles[mHandleCount++];
  }
  mProtocols[mProtocolCount++] = {*Handle, *Protocol, Interface};
  return EFI_SUCCESS;
}

// Handle, protocol and interface must all match one entry; a right GUID with a different interface
// pointer gives EFI_NOT_FOUND.
EFI_STATUS EFIAPI UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < mProtocolCount; Index++) {
    SMM_PROTOCOL_ENTRY &Entry = mProtocols[Index];
    if (Entry.Handle == Handle && Entry.Interface == Interface &&
        SameGuid(&Entry.Protocol, Protocol)) {
      // Later entries move down one place instead of the last one filling the gap: with four
      // entries, removing 1 moves 2 and 3 to 1 and 2. This keeps the installation order, and with
      // it the instance that SmmCoreLocate picks.
      for (UINTN Move = Index + 1; Move < mProtocolCount; Move++) {
        mProtocols[Move - 1] = mProtocols[Move];
      }
      mProtocolCount--;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  // The output was cleared first, so a caller sees null after a failed search. An unknown handle
  // and a known one without the protocol give the same status.
  for (UINTN Index = 0; Index < mProtocolCount; Index++) {
    if (mProtocols[Index].Handle == Handle && SameGuid(&mProtocols[Index].Protocol, Protocol)) {
      *Interface = mProtocols[Index].Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID * /*Registration*/,
                                 VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = SmmCoreLocate(*Protocol);
  // An entry installed with a null interface counts as not found here, while HandleProtocol
  // returns success and the null pointer for it.
  return *Interface != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// ---- services this stand-in does not offer ----

EFI_STATUS EFIAPI NoConfigurationTable(const EFI_SMM_SYSTEM_TABLE2 *, const EFI_GUID *, VOID *,
                                       UINTN) {
  // The table points to refusing functions rather than holding null, so a driver that calls one
  // gets an error status instead of a jump through a null pointer.
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI NoCpuIo(const EFI_SMM_CPU_IO2_PROTOCOL *, EFI_SMM_IO_WIDTH, UINT64, UINTN,
                          VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI NoPages(EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN, EFI_PHYSICAL_ADDRESS *) {
  return EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI NoFreePages(EFI_PHYSICAL_ADDRESS, UINTN) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NoStartupAp(EFI_AP_PROCEDURE, UINTN, VOID *) {
  return EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI NoNotify(const EFI_GUID *, EFI_SMM_NOTIFY_FN, VOID **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI NoLocateHandle(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID *, VOID *, UINTN *,
                                 EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI NoSmiManage(const EFI_GUID *, const VOID *, VOID *, UINTN *) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NoSmiRegister(EFI_SMM_HANDLER_ENTRY_POINT2, const EFI_GUID *, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI NoSmiUnregister(EFI_HANDLE) {
  return EFI_INVALID_PARAMETER;
}

// ---- SMM base 2 and SMM access 2 ----

EFI_STATUS EFIAPI InSmm(const EFI_SMM_BASE2_PROTOCOL *, BOOLEAN *InSmram) {
  if (InSmram == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The driver is dispatched as an SMM driver would be: to it, it runs in SMM.
  *InSmram = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL *, EFI_SMM_SYSTEM_TABLE2 **Smst) {
  if (Smst == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Smst = &mSmst;
  return EFI_SUCCESS;
}

// Open, close and lock succeed without effect: the arena is ordinary memory, and OpenState and
// LockState keep their initial FALSE.
EFI_STATUS EFIAPI SmramOpen(EFI_SMM_ACCESS2_PROTOCOL *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SmramClose(EFI_SMM_ACCESS2_PROTOCOL *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SmramLock(EFI_SMM_ACCESS2_PROTOCOL *) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmramCapabilities(const EFI_SMM_ACCESS2_PROTOCOL *, UINTN *SmramMapSize,
                                    EFI_SMRAM_DESCRIPTOR *SmramMap) {
  if (SmramMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Needed = sizeof(EFI_SMRAM_DESCRIPTOR);
  // Callers usually ask twice: a first call with size 0 gets the size needed and
  // EFI_BUFFER_TOO_SMALL, and a second one with a buffer of that size gets the descriptor.
  if (*SmramMapSize < Needed) {
    *SmramMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (SmramMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The map is one region covering the whole arena, block headers included, with the same address
  // for the CPU as in physical memory.
  SmramMap[0].PhysicalStart = reinterpret_cast<UINTN>(mArena);
  SmramMap[0].CpuStart = reinterpret_cast<UINTN>(mArena);
  SmramMap[0].PhysicalSize = mArenaSize;
  SmramMap[0].RegionState = EFI_SMRAM_CLOSED | EFI_CACHEABLE | EFI_ALLOCATED;
  *SmramMapSize = Needed;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SmmCoreStart(EFI_BOOT_SERVICES *BootServices) {
  mBootServices = BootServices;
  EFI_PHYSICAL_ADDRESS Pages = 0;
  EFI_STATUS Status = BootServices->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData,
                                                  SMRAM_ARENA_PAGES, &Pages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mArena = reinterpret_cast<UINT8 *>(Pages);
  mArenaSize = SMRAM_ARENA_PAGES * 4096;
  BootServices->SetMem(mArena, mArenaSize, 0);
  // The pool starts as one free block spanning the arena less its own header: 16 pages, for
  // example, would give 65536 - 16 = 65520 bytes.
  FirstBlock()->Signature = POOL_SIGNATURE;
  FirstBlock()->InUse = 0;
  FirstBlock()->Size = mArenaSize - sizeof(POOL_BLOCK);

  mSmst.Hdr.Signature = SMM_SMST_SIGNATURE;
  // The major version is in the upper 16 bits and the minor in the lower, so this is 0x00010046,
  // version 1.70.
  mSmst.Hdr.Revision = (1U << 16) | 70U;
  mSmst.Hdr.HeaderSize = sizeof(EFI_SMM_SYSTEM_TABLE2);
  mSmst.SmmInstallConfigurationTable = NoConfigurationTable;
  mSmst.SmmIo.Mem.Read = NoCpuIo;
  mSmst.SmmIo.Mem.Write = NoCpuIo;
  mSmst.SmmIo.Io.Read = NoCpuIo;
  mSmst.SmmIo.Io.Write = NoCpuIo;
  mSmst.SmmAllocatePool = PoolAllocate;
  mSmst.SmmFreePool = PoolFree;
  mSmst.SmmAllocatePages = NoPages;
  mSmst.SmmFreePages = NoFreePages;
  mSmst.SmmStartupThisAp = NoStartupAp;
  mSmst.CurrentlyExecutingCpu = 0;
  mSmst.NumberOfCpus = 1;
  mSmst.SmmInstallProtocolInterface = InstallProtocol;
  mSmst.SmmUninstallProtocolInterface = UninstallProtocol;
  mSmst.SmmHandleProtocol = HandleProtocol;
  mSmst.SmmRegisterProtocolNotify = NoNotify;
  mSmst.SmmLocateHandle = NoLocateHandle;
  mSmst.SmmLocateProtocol = LocateProtocol;
  mSmst.SmiManage = NoSmiManage;
  mSmst.SmiHandlerRegister = NoSmiRegister;
  mSmst.SmiHandlerUnRegister = NoSmiUnregister;

  mSmmBase2.InSmm = InSmm;
  mSmmBase2.GetSmstLocation = GetSmstLocation;
  mSmmAccess2.Open = SmramOpen;
  mSmmAccess2.Close = SmramClose;
  mSmmAccess2.Lock = SmramLock;
  mSmmAccess2.GetCapabilities = SmramCapabilities;
  mSmmAccess2.LockState = FALSE;
  mSmmAccess2.OpenState = FALSE;

  // Either protocol being present means that the firmware has SMM support of its own. A second
  // instance would leave it open which one the driver's lookup returns.
  VOID *Existing = nullptr;
  if (!EFI_ERROR(BootServices->LocateProtocol(&gEfiSmmBase2ProtocolGuid, nullptr, &Existing)) ||
      !EFI_ERROR(BootServices->LocateProtocol(&gEfiSmmAccess2ProtocolGuid, nullptr, &Existing))) {
    return EncodeError(20);  // EFI_ALREADY_STARTED
  }
  // Published last, since code may call through a protocol as soon as it is installed; the table
  // and both structures must be complete by then.
  Status = BootServices->InstallProtocolInterface(&mUefiHandle, &gEfiSmmBase2ProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mSmmBase2);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return BootServices->InstallProtocolInterface(&mUefiHandle, &gEfiSmmAccess2ProtocolGuid,
                                                EFI_NATIVE_INTERFACE, &mSmmAccess2);
}

EFI_SMM_SYSTEM_TABLE2 *SmmCoreServices() {
  return &mSmst;
}

// Each call creates a new handle, so installing the same GUID twice succeeds, and SmmCoreLocate
// keeps returning the first.
EFI_STATUS SmmCoreInstall(const EFI_GUID &Protocol, VOID *Interface) {
  EFI_HANDLE Handle = nullptr;
  return InstallProtocol(&Handle, &Protocol, EFI_NATIVE_INTERFACE, Interface);
}

VOID *SmmCoreLocate(const EFI_GUID &Protocol) {
  for (UINTN Index = 0; Index < mProtocolCount; Index++) {
    if (SameGuid(&mProtocols[Index].Protocol, &Protocol)) {
      return mProtocols[Index].Interface;
    }
  }
  return nullptr;
}

// Walks the whole arena, so the count covers what is still held at the time of the call. Before
// SmmCoreStart has set the arena the result is 0.
UINTN SmmPoolBlocksInUse() {
  UINTN Count = 0;
  POOL_BLOCK *Block = FirstBlock();
  for (UINTN Walk = 0; Block != nullptr && Walk < MaxBlocks(); Walk++, Block = NextBlock(Block)) {
    Count += Block->InUse != 0 ? 1 : 0;
  }
  return Count;
}

UINTN SmmPoolFailures() {
  return mPoolFailures;
}
