// The SMM services table the driver gets from GetSmstLocation: pool, protocol database.
#include "HostPlatform/Firmware/FirmwareServices.h"

namespace kbolt::fw {

// Backs the SMM system table with the SMRAM pool and the SMM protocol database. A handler records
// its call, applies any failure set in the options, then passes the work to the pool or database
// and returns the outcome through Done. Releases that do not match a live block are also reported
// as misuse. Install wires these handlers in and sends the remaining services through
// KBOLT_UNEXPECTED.
struct FirmwareServices::Smm {
  static EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kSmm, "SMST.SmmAllocatePool",
                            "type=" + std::to_string(type) + " size=" + std::to_string(size));
    // Stored before any check, so the list length is the number of this call, rejected calls
    // included.
    fw.smm_allocation_sizes_.push_back(size);
    if (buffer == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    if (type != EfiRuntimeServicesData && type != EfiRuntimeServicesCode) {
      fw.Misuse("SmmAllocatePool: pool type " + std::to_string(type) + " is not an SMM pool");
      return Done(call, EFI_INVALID_PARAMETER);
    }
    // Fails exactly one request: with smm_alloc_fail_at at 3, the third call fails and the fourth
    // goes on to the pool. A value of 0 never matches, as the list already holds this request. The
    // caller's buffer pointer is left as it was.
    if (fw.smm_allocation_sizes_.size() == fw.options_.smm_alloc_fail_at) {
      return Done(call, EFI_OUT_OF_RESOURCES);
    }
    *buffer = fw.smram_.Allocate(size);
    // When the pool itself has no range large enough, the caller's pointer has already been set to
    // null, unlike in the injected failure above.
    return Done(call, *buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI SmmFreePool(VOID *buffer) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kSmm, "SMST.SmmFreePool",
                                                 HexText(reinterpret_cast<std::uintptr_t>(buffer)));
    // Only a successful release returns from inside the switch. The other results report misuse
    // and then share the EFI_INVALID_PARAMETER return at the end.
    switch (fw.smram_.Free(buffer)) {
      case PoolArena::FreeResult::kFreed:
        return Done(call, EFI_SUCCESS);
      // Recognised only until the pool hands that offset out again; after that, a late second
      // release frees the new block.
      case PoolArena::FreeResult::kDoubleFree:
        fw.Misuse("SmmFreePool: double free of " +
                  HexText(reinterpret_cast<std::uintptr_t>(buffer)));
        break;
      case PoolArena::FreeResult::kNotABlock:
        // Contains tests the address range, not block starts, so a pointer into the middle of a
        // boot-services block also gets this message.
        fw.Misuse(fw.boot_pool_.Contains(buffer)
                      ? "SmmFreePool: " + HexText(reinterpret_cast<std::uintptr_t>(buffer)) +
                            " belongs to the boot-services pool"
                      : "SmmFreePool: " + HexText(reinterpret_cast<std::uintptr_t>(buffer)) +
                            " is not an SMM pool block");
        break;
    }
    return Done(call, EFI_INVALID_PARAMETER);
  }

  static EFI_STATUS EFIAPI SmmInstallProtocolInterface(EFI_HANDLE *handle, const EFI_GUID *protocol,
                                                       EFI_INTERFACE_TYPE type, VOID *interface) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(
        ServiceTable::kSmm, "SMST.SmmInstallProtocolInterface", ProtocolName(protocol));
    // Checked before the database is touched, so an injected error leaves no handle or protocol
    // behind. Only error codes take effect here; a success or warning value in the option lets the
    // install go ahead.
    if (EFI_ERROR(fw.options_.smm_install_status)) {
      return Done(call, fw.options_.smm_install_status);
    }
    if (type != EFI_NATIVE_INTERFACE) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    return Done(call, fw.smm_protocols_.Install(handle, protocol, interface));
  }

  // The registration argument is ignored, so each call searches from the first handle and repeated
  // calls do not step through several instances.
  static EFI_STATUS EFIAPI SmmLocateProtocol(const EFI_GUID *protocol, VOID *, VOID **interface) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kSmm, "SMST.SmmLocateProtocol", ProtocolName(protocol));
    return Done(call, fw.smm_protocols_.Locate(protocol, interface));
  }

  static EFI_STATUS EFIAPI SmmHandleProtocol(EFI_HANDLE handle, const EFI_GUID *protocol,
                                             VOID **interface) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kSmm, "SMST.SmmHandleProtocol", ProtocolName(protocol));
    return Done(call, fw.smm_protocols_.HandleProtocol(handle, protocol, interface));
  }

  static void Install(Firmware &fw) {
    EFI_SMM_SYSTEM_TABLE2 &smst = fw.smst_;
    smst.Hdr = {SMM_SMST_SIGNATURE, fw.options_.system_table_revision,
                sizeof(EFI_SMM_SYSTEM_TABLE2), 0, 0};
    // The table points straight at the storage of firmware_vendor_, so that buffer must not be
    // reallocated while the table is in use.
    smst.SmmFirmwareVendor = reinterpret_cast<CHAR16 *>(fw.firmware_vendor_.data());
    smst.SmmFirmwareRevision = 1;
    KBOLT_UNEXPECTED(smst, "SMST.", SmmInstallConfigurationTable);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmIo.Mem.Read);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmIo.Mem.Write);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmIo.Io.Read);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmIo.Io.Write);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmAllocatePages);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmFreePages);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmStartupThisAp);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmUninstallProtocolInterface);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmRegisterProtocolNotify);
    KBOLT_UNEXPECTED(smst, "SMST.", SmmLocateHandle);
    KBOLT_UNEXPECTED(smst, "SMST.", SmiManage);
    KBOLT_UNEXPECTED(smst, "SMST.", SmiHandlerRegister);
    KBOLT_UNEXPECTED(smst, "SMST.", SmiHandlerUnRegister);
    // The table describes a single processor, so the only valid index is 0.
    smst.CurrentlyExecutingCpu = 0;
    smst.NumberOfCpus = 1;
    smst.SmmAllocatePool = SmmAllocatePool;
    smst.SmmFreePool = SmmFreePool;
    smst.SmmInstallProtocolInterface = SmmInstallProtocolInterface;
    smst.SmmHandleProtocol = SmmHandleProtocol;
    smst.SmmLocateProtocol = SmmLocateProtocol;
  }
};

void FirmwareServices::InstallSmm(Firmware &fw) {
  Smm::Install(fw);
}

}  // namespace kbolt::fw
