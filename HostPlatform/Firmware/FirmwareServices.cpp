// The EFIAPI entry points of the firmware stand-ins. Each records the call, then acts on
// the current Firmware.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Firmware/Names.h"

namespace kbolt::fw {

namespace {

Firmware &Fw() {
  Firmware *firmware = Firmware::Current();
  if (firmware == nullptr) {
    std::fprintf(stderr, "kbolt host firmware: a service was called with no firmware active\n");
    std::abort();
  }
  return *firmware;
}

std::string ProtocolName(const EFI_GUID *guid) {
  return guid == nullptr ? std::string("null") : GuidName(*guid);
}

// A member name usable as a template argument.
template <std::size_t N>
struct MemberName {
  constexpr MemberName(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; i++) {
      value[i] = text[i];
    }
  }
  char value[N];
};

void RecordUnexpected(const char *name);

}  // namespace

// Every member the driver has no business calling gets one of these, of its own exact
// type: the call is recorded as a fault and answered EFI_UNSUPPORTED.
template <typename Member, MemberName Name>
struct UnexpectedService;

template <typename R, typename... A, MemberName Name>
struct UnexpectedService<R(EFIAPI *)(A...), Name> {
  static R EFIAPI Call(A...) {
    RecordUnexpected(Name.value);
    if constexpr (!std::is_void_v<R>) {
      return static_cast<R>(EFI_UNSUPPORTED);
    }
  }
};

template <typename R, typename... A, MemberName Name>
struct UnexpectedService<R(EFIAPI *)(A..., ...), Name> {
  static R EFIAPI Call(A..., ...) {
    RecordUnexpected(Name.value);
    return static_cast<R>(EFI_UNSUPPORTED);
  }
};

#define KBOLT_UNEXPECTED(table, prefix, member) \
  (table).member = &UnexpectedService<decltype((table).member), prefix #member>::Call

struct FirmwareServices {
  static ServiceTable TableOf(const char *name) {
    const std::string_view text(name);
    if (text.starts_with("BS.")) return ServiceTable::kBoot;
    if (text.starts_with("RT.")) return ServiceTable::kRuntime;
    if (text.starts_with("RegisterAccess.")) return ServiceTable::kRegisterAccess;
    if (text.starts_with("SmmAccess2.")) return ServiceTable::kSmmAccess2;
    return ServiceTable::kSmm;
  }

  static void Unexpected(const char *name) {
    Firmware &fw = Fw();
    const std::size_t index = fw.recorder_.Record(TableOf(name), name, "unexpected call");
    fw.recorder_.SetStatus(index, EFI_UNSUPPORTED);
    fw.Misuse(std::string("unexpected call of ") + name);
  }

  static EFI_STATUS Done(std::size_t index, EFI_STATUS status) {
    Fw().recorder_.SetStatus(index, status);
    return status;
  }

  // ---- SMM services table -------------------------------------------------------------

  static EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kSmm, "SMST.SmmAllocatePool",
                            "type=" + std::to_string(type) + " size=" + std::to_string(size));
    fw.smm_allocation_sizes_.push_back(size);
    if (buffer == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    if (type != EfiRuntimeServicesData && type != EfiRuntimeServicesCode) {
      fw.Misuse("SmmAllocatePool: pool type " + std::to_string(type) + " is not an SMM pool");
      return Done(call, EFI_INVALID_PARAMETER);
    }
    if (fw.smm_allocation_sizes_.size() == fw.options_.smm_alloc_fail_at) {
      return Done(call, EFI_OUT_OF_RESOURCES);
    }
    *buffer = fw.smram_.Allocate(size);
    return Done(call, *buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI SmmFreePool(VOID *buffer) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kSmm, "SMST.SmmFreePool",
                                                 HexText(reinterpret_cast<std::uintptr_t>(buffer)));
    switch (fw.smram_.Free(buffer)) {
      case PoolArena::FreeResult::kFreed:
        return Done(call, EFI_SUCCESS);
      case PoolArena::FreeResult::kDoubleFree:
        fw.Misuse("SmmFreePool: double free of " +
                  HexText(reinterpret_cast<std::uintptr_t>(buffer)));
        break;
      case PoolArena::FreeResult::kNotABlock:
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
    if (EFI_ERROR(fw.options_.smm_install_status)) {
      return Done(call, fw.options_.smm_install_status);
    }
    if (type != EFI_NATIVE_INTERFACE) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    return Done(call, fw.smm_protocols_.Install(handle, protocol, interface));
  }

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

  // ---- SMM base and access ------------------------------------------------------------

  static EFI_STATUS EFIAPI InSmm(const EFI_SMM_BASE2_PROTOCOL *, BOOLEAN *in_smram) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kSmmBase2, "SmmBase2.InSmm");
    if (in_smram == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    *in_smram = fw.options_.in_smm;
    return Done(call, EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL *,
                                           EFI_SMM_SYSTEM_TABLE2 **smst) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kSmmBase2, "SmmBase2.GetSmstLocation");
    fw.smst_location_calls_++;
    if (smst == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    if (fw.smst_location_calls_ == fw.options_.smst_location_fail_at) {
      return Done(call, EFI_UNSUPPORTED);
    }
    *smst = &fw.smst_;
    return Done(call, EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI GetCapabilities(const EFI_SMM_ACCESS2_PROTOCOL *, UINTN *size,
                                           EFI_SMRAM_DESCRIPTOR *map) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(
        ServiceTable::kSmmAccess2, "SmmAccess2.GetCapabilities",
        "size=" + (size == nullptr ? std::string("null") : std::to_string(*size)) +
            (map == nullptr ? " map=null" : " map"));
    if (size == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    const UINTN needed = fw.smram_map_.size() * sizeof(EFI_SMRAM_DESCRIPTOR);
    const bool size_query = *size < needed;
    switch (fw.options_.capabilities) {
      case CapabilitiesMode::kSizeQuerySucceeds:
        if (size_query) {
          return Done(call, EFI_SUCCESS);
        }
        break;
      case CapabilitiesMode::kSizeQueryFails:
        if (size_query) {
          return Done(call, EFI_DEVICE_ERROR);
        }
        break;
      case CapabilitiesMode::kZeroSize:
        *size = 0;
        return Done(call, EFI_BUFFER_TOO_SMALL);
      case CapabilitiesMode::kMapReadFails:
        if (!size_query) {
          return Done(call, EFI_DEVICE_ERROR);
        }
        break;
      case CapabilitiesMode::kReadFillsLessThanOneDescriptor:
        if (*size < sizeof(EFI_SMRAM_DESCRIPTOR) + 8) {
          *size = sizeof(EFI_SMRAM_DESCRIPTOR) + 8;
          return Done(call, EFI_BUFFER_TOO_SMALL);
        }
        if (map == nullptr) {
          return Done(call, EFI_INVALID_PARAMETER);
        }
        std::memcpy(map, fw.smram_map_.data(), 16);
        *size = 16;
        return Done(call, EFI_SUCCESS);
      case CapabilitiesMode::kReadClaimsMoreThanItWasGiven:
        if (!size_query && map != nullptr) {
          std::memcpy(map, fw.smram_map_.data(), needed);
          *size *= 2;
          return Done(call, EFI_SUCCESS);
        }
        break;
      case CapabilitiesMode::kNormal:
      case CapabilitiesMode::kNoMember:
        break;
    }
    if (size_query) {
      *size = needed;
      return Done(call, EFI_BUFFER_TOO_SMALL);
    }
    if (map == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    std::memcpy(map, fw.smram_map_.data(), needed);
    *size = needed;
    return Done(call, EFI_SUCCESS);
  }

  // ---- Boot services ------------------------------------------------------------------

  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kBoot, "BS.AllocatePool",
                            "type=" + std::to_string(type) + " size=" + std::to_string(size));
    fw.boot_allocations_++;
    if (buffer == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    if (fw.boot_allocations_ == fw.options_.boot_alloc_fail_at) {
      return Done(call, EFI_OUT_OF_RESOURCES);
    }
    *buffer = fw.boot_pool_.Allocate(size);
    return Done(call, *buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI FreePool(VOID *buffer) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kBoot, "BS.FreePool",
                                                 HexText(reinterpret_cast<std::uintptr_t>(buffer)));
    switch (fw.boot_pool_.Free(buffer)) {
      case PoolArena::FreeResult::kFreed:
        return Done(call, EFI_SUCCESS);
      case PoolArena::FreeResult::kDoubleFree:
        fw.Misuse("FreePool: double free of " + HexText(reinterpret_cast<std::uintptr_t>(buffer)));
        break;
      case PoolArena::FreeResult::kNotABlock:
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
    if (EFI_ERROR(fw.options_.boot_install_status)) {
      return Done(call, fw.options_.boot_install_status);
    }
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
    if (event == nullptr || ((type & EVT_NOTIFY_SIGNAL) != 0 && notify == nullptr)) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    fw.events_.push_back(Firmware::Event{type, tpl, notify, context, group != nullptr,
                                         group != nullptr ? *group : EFI_GUID{}, false});
    *event = &fw.events_.back();
    return Done(call, EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kBoot, "BS.CloseEvent",
                                                 HexText(reinterpret_cast<std::uintptr_t>(event)));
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

  // ---- Runtime services and the variable store ----------------------------------------

  static EFI_STATUS GetVariableFrom(ServiceTable table, const char *name, const CHAR16 *variable,
                                    const EFI_GUID *vendor, UINT32 *attributes, UINTN *size,
                                    VOID *data) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(
        table, name,
        VariableStore::Narrow(VariableStore::ReadName(variable)) +
            " size=" + (size == nullptr ? std::string("null") : std::to_string(*size)));
    return Done(call, fw.variables_.Get(variable, vendor, attributes, size, data));
  }

  static EFI_STATUS EFIAPI GetVariable(const CHAR16 *variable, const EFI_GUID *vendor,
                                       UINT32 *attributes, UINTN *size, VOID *data) {
    return GetVariableFrom(ServiceTable::kRuntime, "RT.GetVariable", variable, vendor, attributes,
                           size, data);
  }

  static EFI_STATUS EFIAPI SmmGetVariable(const CHAR16 *variable, const EFI_GUID *vendor,
                                          UINT32 *attributes, UINTN *size, VOID *data) {
    return GetVariableFrom(ServiceTable::kSmmVariable, "SmmVariable.SmmGetVariable", variable,
                           vendor, attributes, size, data);
  }

  static EFI_STATUS EFIAPI ConvertPointer(UINTN disposition, VOID **address) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kRuntime, "RT.ConvertPointer",
                                                 "disposition=" + std::to_string(disposition));
    constexpr UINTN kOptionalPointer = 0x00000001;
    if (address == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    if (*address == nullptr) {
      return Done(call,
                  (disposition & kOptionalPointer) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
    }
    *address = static_cast<std::uint8_t *>(*address) + fw.options_.virtual_address_offset;
    return Done(call, EFI_SUCCESS);
  }

  // ---- Status-code listeners ----------------------------------------------------------

  static EFI_STATUS EFIAPI SmmReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL *,
                                               EFI_STATUS_CODE_TYPE type,
                                               EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                               const EFI_GUID *caller_id,
                                               EFI_STATUS_CODE_DATA *data) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kSmmStatusCode,
                                                 "SmmStatusCode.ReportStatusCode", HexText(type));
    fw.listener_.Deliver(StatusCodeSource::kSmm, type, value, instance, caller_id, data);
    return Done(call, fw.options_.smm_status_code_status);
  }

  static EFI_STATUS EFIAPI RuntimeReportStatusCode(EFI_STATUS_CODE_TYPE type,
                                                   EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                                   const EFI_GUID *caller_id,
                                                   EFI_STATUS_CODE_DATA *data) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kRuntimeStatusCode,
                                                 "StatusCode.ReportStatusCode", HexText(type));
    fw.listener_.Deliver(StatusCodeSource::kRuntime, type, value, instance, caller_id, data);
    return Done(call, fw.options_.runtime_status_code_status);
  }

  // ---- Register access ----------------------------------------------------------------

  static UINT64 EFIAPI GetRegisterAddress(REGISTER_ADDRESS_RECORD *record) {
    Firmware &fw = Fw();
    fw.register_address_calls_++;
    if (record == nullptr) {
      fw.Misuse("GetRegisterAddress: null record");
      return 0;
    }
    if (fw.options_.record_register_access) {
      fw.recorder_.Record(ServiceTable::kRegisterAccess, "RegisterAccess.GetRegisterAddress",
                          "segment=" + HexText(record->Segment) +
                              " address=" + HexText(record->ConfigurationAddress));
    }
    return fw.hardware_->ConfigAddress(static_cast<UINT16>(record->Segment & 0xFFFF),
                                       record->ConfigurationAddress & 0x0FFFFFFF);
  }

  // ---- Tables -------------------------------------------------------------------------

  static void Install(Firmware &fw) {
    EFI_BOOT_SERVICES &bs = fw.boot_services_;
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
    bs.AllocatePool = AllocatePool;
    bs.FreePool = FreePool;
    bs.CloseEvent = CloseEvent;
    bs.InstallProtocolInterface = InstallProtocolInterface;
    bs.HandleProtocol = HandleProtocol;
    bs.InstallConfigurationTable = InstallConfigurationTable;
    bs.LocateProtocol = LocateProtocol;
    bs.CreateEventEx = CreateEventEx;

    EFI_RUNTIME_SERVICES &rt = fw.runtime_services_;
    rt.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, fw.options_.system_table_revision,
              sizeof(EFI_RUNTIME_SERVICES), 0, 0};
    KBOLT_UNEXPECTED(rt, "RT.", GetTime);
    KBOLT_UNEXPECTED(rt, "RT.", SetTime);
    KBOLT_UNEXPECTED(rt, "RT.", GetWakeupTime);
    KBOLT_UNEXPECTED(rt, "RT.", SetWakeupTime);
    KBOLT_UNEXPECTED(rt, "RT.", SetVirtualAddressMap);
    KBOLT_UNEXPECTED(rt, "RT.", GetNextVariableName);
    KBOLT_UNEXPECTED(rt, "RT.", SetVariable);
    KBOLT_UNEXPECTED(rt, "RT.", GetNextHighMonotonicCount);
    KBOLT_UNEXPECTED(rt, "RT.", ResetSystem);
    KBOLT_UNEXPECTED(rt, "RT.", UpdateCapsule);
    KBOLT_UNEXPECTED(rt, "RT.", QueryCapsuleCapabilities);
    KBOLT_UNEXPECTED(rt, "RT.", QueryVariableInfo);
    rt.ConvertPointer = ConvertPointer;
    rt.GetVariable = GetVariable;

    EFI_SMM_SYSTEM_TABLE2 &smst = fw.smst_;
    smst.Hdr = {SMM_SMST_SIGNATURE, fw.options_.system_table_revision,
                sizeof(EFI_SMM_SYSTEM_TABLE2), 0, 0};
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
    smst.CurrentlyExecutingCpu = 0;
    smst.NumberOfCpus = 1;
    smst.SmmAllocatePool = SmmAllocatePool;
    smst.SmmFreePool = SmmFreePool;
    smst.SmmInstallProtocolInterface = SmmInstallProtocolInterface;
    smst.SmmHandleProtocol = SmmHandleProtocol;
    smst.SmmLocateProtocol = SmmLocateProtocol;

    fw.smm_base2_ = {InSmm, GetSmstLocation};
    fw.smm_access2_ = {};
    KBOLT_UNEXPECTED(fw.smm_access2_, "SmmAccess2.", Open);
    KBOLT_UNEXPECTED(fw.smm_access2_, "SmmAccess2.", Close);
    KBOLT_UNEXPECTED(fw.smm_access2_, "SmmAccess2.", Lock);
    fw.smm_access2_.GetCapabilities = GetCapabilities;
    fw.smm_access2_.OpenState = FALSE;
    fw.smm_access2_.LockState = FALSE;

    KBOLT_UNEXPECTED(fw.smm_variable_, "SmmVariable.", SmmGetNextVariableName);
    KBOLT_UNEXPECTED(fw.smm_variable_, "SmmVariable.", SmmSetVariable);
    KBOLT_UNEXPECTED(fw.smm_variable_, "SmmVariable.", SmmQueryVariableInfo);
    fw.smm_variable_.SmmGetVariable = SmmGetVariable;

    fw.smm_status_code_.ReportStatusCode = SmmReportStatusCode;
    fw.runtime_status_code_.ReportStatusCode = RuntimeReportStatusCode;

    KBOLT_UNEXPECTED(fw.register_access_, "RegisterAccess.", Operation0);
    KBOLT_UNEXPECTED(fw.register_access_, "RegisterAccess.", Operation1);
    KBOLT_UNEXPECTED(fw.register_access_, "RegisterAccess.", Operation2);
    fw.register_access_.GetRegisterAddress = GetRegisterAddress;
  }
};

namespace {

void RecordUnexpected(const char *name) {
  FirmwareServices::Unexpected(name);
}

}  // namespace

void InstallFirmwareServices(Firmware &firmware) {
  FirmwareServices::Install(firmware);
}

}  // namespace kbolt::fw
