// The boot services table: pool, protocols, the configuration table and events.
#include "HostPlatform/Firmware/FirmwareServices.h"

namespace kbolt::fw {

struct FirmwareServices::Boot {
  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kBoot, "BS.AllocatePool",
                            "type=" + std::to_string(type) + " size=" + std::to_string(size));
    // Counted before the buffer check, so a call with a null buffer uses up a number as well.
    fw.boot_allocations_++;
    if (buffer == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    // The counter is at least 1 by now, so a setting of 0 never matches. With 3, the third call
    // fails and the fourth goes to the pool again; *buffer is left untouched on this path.
    if (fw.boot_allocations_ == fw.options_.boot_alloc_fail_at) {
      return Done(call, EFI_OUT_OF_RESOURCES);
    }
    *buffer = fw.boot_pool_.Allocate(size);
    // An exhausted pool yields null, which has already been stored in *buffer when the error goes
    // out.
    return Done(call, *buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI FreePool(VOID *buffer) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kBoot, "BS.FreePool",
                                                 HexText(reinterpret_cast<std::uintptr_t>(buffer)));
    // Only a block the boot pool really released answers success. The other two results note a
    // misuse and share the error return below.
    switch (fw.boot_pool_.Free(buffer)) {
      case PoolArena::FreeResult::kFreed:
        return Done(call, EFI_SUCCESS);
      case PoolArena::FreeResult::kDoubleFree:
        fw.Misuse("FreePool: double free of " + HexText(reinterpret_cast<std::uintptr_t>(buffer)));
        break;
      case PoolArena::FreeResult::kNotABlock:
        // The SMRAM test only picks the wording: it tells a block handed to the wrong pool's
        // FreePool from a pointer that is no block at all. The status is the same either way.
        fw.Misuse(fw.smram_.Contains(buffer)
                      ? "FreePool: " + HexText(reinterpret_cast<std::uintptr_t>(buffer)) +
                            " belongs to the SMM pool"
                      : "FreePool: " + HexText(reinterpret_cast<std::uintptr_t>(buffer)) +
                            " is not a boot-services pool block");
        break;
    }
    return Done(call, EFI_INVALID_PARAMETER);
  }

  static EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *handle, const EFI_GUID *protocol,
                                                    EFI_INTERFACE_TYPE type, VOID *interface) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kBoot, "BS.InstallProtocolInterface",
                                                 ProtocolName(protocol));
    // An injected failure comes before the argument checks and leaves the protocol database
    // untouched. EFI_ERROR looks at the top bit, so a warning code set in the options does not
    // stop the install.
    if (EFI_ERROR(fw.options_.boot_install_status)) {
      return Done(call, fw.options_.boot_install_status);
    }
    // UEFI defines the native interface as the only type, so another value is a caller's mistake.
    if (type != EFI_NATIVE_INTERFACE) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    return Done(call, fw.boot_protocols_.Install(handle, protocol, interface));
  }

  static EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, const EFI_GUID *protocol,
                                          VOID **interface) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kBoot, "BS.HandleProtocol", ProtocolName(protocol));
    return Done(call, fw.boot_protocols_.HandleProtocol(handle, protocol, interface));
  }

  // The unnamed second parameter is the registration key. It is ignored, because
  // RegisterProtocolNotify is among the unexpected services and no key can come from it; the
  // search goes by GUID alone.
  static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *protocol, VOID *, VOID **interface) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kBoot, "BS.LocateProtocol", ProtocolName(protocol));
    return Done(call, fw.boot_protocols_.Locate(protocol, interface));
  }

  static EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *guid, VOID *table) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(
        ServiceTable::kBoot, "BS.InstallConfigurationTable", ProtocolName(guid));
    if (EFI_ERROR(fw.options_.install_table_status)) {
      return Done(call, fw.options_.install_table_status);
    }
    // SetConfigurationTable takes the GUID by reference, so a null pointer has to be stopped
    // before it is dereferenced.
    if (guid == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    return Done(call, fw.SetConfigurationTable(*guid, table));
  }

  static EFI_STATUS EFIAPI CreateEventEx(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                                         const VOID *context, const EFI_GUID *group,
                                         EFI_EVENT *event) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(
        ServiceTable::kBoot, "BS.CreateEventEx",
        "type=" + HexText(type) + " tpl=" + std::to_string(tpl) + " group=" + ProtocolName(group));
    if (EFI_ERROR(fw.options_.create_event_status)) {
      return Done(call, fw.options_.create_event_status);
    }
    // Only a signal-type event must bring a notification function; type 0 with a null one is
    // accepted. A null group is allowed too and gives an event that SignalEventGroup passes over.
    if (event == nullptr || ((type & EVT_NOTIFY_SIGNAL) != 0 && notify == nullptr)) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    // The address of the new entry becomes the driver's EFI_EVENT, so entries must not move. A
    // deque keeps the addresses of its elements when it grows at the end; a vector would not. The
    // group is copied, and has_group tells a missing group from a zero GUID.
    fw.events_.push_back(Firmware::Event{type, tpl, notify, context, group != nullptr,
                                         group != nullptr ? *group : EFI_GUID{}, false});
    *event = &fw.events_.back();
    return Done(call, EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kBoot, "BS.CloseEvent",
                                                 HexText(reinterpret_cast<std::uintptr_t>(event)));
    // The handle is compared with the address of each entry and never dereferenced, so a stray
    // value does no harm here. Closed entries stay in the deque: their addresses are not reused,
    // and a second close is noticed as a misuse.
    for (Firmware::Event &entry : fw.events_) {
      if (&entry == event && !entry.closed) {
        entry.closed = true;
        return Done(call, EFI_SUCCESS);
      }
    }
    fw.Misuse("CloseEvent: " + HexText(reinterpret_cast<std::uintptr_t>(event)) +
              " is not an open event");
    return Done(call, EFI_INVALID_PARAMETER);
  }

  static void Install(Firmware &fw) {
    EFI_BOOT_SERVICES &bs = fw.boot_services_;
    // The revision is read from the options when this runs; the default (2 << 16) | 70 is 0x20046,
    // UEFI 2.70. The CRC field stays 0.
    bs.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, fw.options_.system_table_revision,
              sizeof(EFI_BOOT_SERVICES), 0, 0};
    KBOLT_UNEXPECTED(bs, "BS.", RaiseTPL);
    KBOLT_UNEXPECTED(bs, "BS.", RestoreTPL);
    KBOLT_UNEXPECTED(bs, "BS.", AllocatePages);
    KBOLT_UNEXPECTED(bs, "BS.", FreePages);
    KBOLT_UNEXPECTED(bs, "BS.", GetMemoryMap);
    KBOLT_UNEXPECTED(bs, "BS.", CreateEvent);
    KBOLT_UNEXPECTED(bs, "BS.", SetTimer);
    KBOLT_UNEXPECTED(bs, "BS.", WaitForEvent);
    KBOLT_UNEXPECTED(bs, "BS.", SignalEvent);
    KBOLT_UNEXPECTED(bs, "BS.", CheckEvent);
    KBOLT_UNEXPECTED(bs, "BS.", ReinstallProtocolInterface);
    KBOLT_UNEXPECTED(bs, "BS.", UninstallProtocolInterface);
    KBOLT_UNEXPECTED(bs, "BS.", RegisterProtocolNotify);
    KBOLT_UNEXPECTED(bs, "BS.", LocateHandle);
    KBOLT_UNEXPECTED(bs, "BS.", LocateDevicePath);
    KBOLT_UNEXPECTED(bs, "BS.", LoadImage);
    KBOLT_UNEXPECTED(bs, "BS.", StartImage);
    KBOLT_UNEXPECTED(bs, "BS.", Exit);
    KBOLT_UNEXPECTED(bs, "BS.", UnloadImage);
    KBOLT_UNEXPECTED(bs, "BS.", ExitBootServices);
    KBOLT_UNEXPECTED(bs, "BS.", GetNextMonotonicCount);
    KBOLT_UNEXPECTED(bs, "BS.", Stall);
    KBOLT_UNEXPECTED(bs, "BS.", SetWatchdogTimer);
    KBOLT_UNEXPECTED(bs, "BS.", ConnectController);
    KBOLT_UNEXPECTED(bs, "BS.", DisconnectController);
    KBOLT_UNEXPECTED(bs, "BS.", OpenProtocol);
    KBOLT_UNEXPECTED(bs, "BS.", CloseProtocol);
    KBOLT_UNEXPECTED(bs, "BS.", OpenProtocolInformation);
    KBOLT_UNEXPECTED(bs, "BS.", ProtocolsPerHandle);
    KBOLT_UNEXPECTED(bs, "BS.", LocateHandleBuffer);
    KBOLT_UNEXPECTED(bs, "BS.", InstallMultipleProtocolInterfaces);
    KBOLT_UNEXPECTED(bs, "BS.", UninstallMultipleProtocolInterfaces);
    KBOLT_UNEXPECTED(bs, "BS.", CalculateCrc32);
    KBOLT_UNEXPECTED(bs, "BS.", CopyMem);
    KBOLT_UNEXPECTED(bs, "BS.", SetMem);
    // The eight services the driver is expected to use.
    bs.AllocatePool = AllocatePool;
    bs.FreePool = FreePool;
    bs.CloseEvent = CloseEvent;
    bs.InstallProtocolInterface = InstallProtocolInterface;
    bs.HandleProtocol = HandleProtocol;
    bs.InstallConfigurationTable = InstallConfigurationTable;
    bs.LocateProtocol = LocateProtocol;
    bs.CreateEventEx = CreateEventEx;
  }
};

void FirmwareServices::InstallBoot(Firmware &fw) {
  Boot::Install(fw);
}

}  // namespace kbolt::fw
