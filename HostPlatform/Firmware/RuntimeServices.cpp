// The runtime services table and EFI_SMM_VARIABLE_PROTOCOL, both over the variable store.
#include "HostPlatform/Firmware/FirmwareServices.h"

namespace kbolt::fw {

// Serves variable reads and pointer conversion to the driver. The runtime and SMM variable entry
// points funnel into one helper, so both see the same store and differ only in the table and name
// recorded. Install fills both tables, routing the entries without a handler here through
// KBOLT_UNEXPECTED.
struct FirmwareServices::Runtime {
  static EFI_STATUS GetVariableFrom(ServiceTable table, const char *name, const CHAR16 *variable,
                                    const EFI_GUID *vendor, UINT32 *attributes, UINTN *size,
                                    VOID *data) {
    Firmware &fw = Fw();
    // The text is built before the store runs, so it shows the size the caller passed in, or
    // "null" when there was no size pointer.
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

  // Adds the configured offset to the pointer in place: with an offset of 0x1000, 0x5000 becomes
  // 0x6000. Nothing remembers earlier conversions, so converting the same location twice shifts it
  // twice.
  static EFI_STATUS EFIAPI ConvertPointer(UINTN disposition, VOID **address) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kRuntime, "RT.ConvertPointer",
                                                 "disposition=" + std::to_string(disposition));
    // Bit 0 of the disposition marks a pointer that may be null.
    constexpr UINTN kOptionalPointer = 0x00000001;
    if (address == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    // A null pointer is never shifted, since adding the offset would turn it into a bogus non-null
    // address. It stays null, and only the optional bit decides between success and
    // EFI_INVALID_PARAMETER.
    if (*address == nullptr) {
      return Done(call,
                  (disposition & kOptionalPointer) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
    }
    *address = static_cast<std::uint8_t *>(*address) + fw.options_.virtual_address_offset;
    return Done(call, EFI_SUCCESS);
  }

  static void Install(Firmware &fw) {
    EFI_RUNTIME_SERVICES &rt = fw.runtime_services_;
    // The last two header fields, CRC32 and Reserved, are left at zero; no checksum is computed
    // for this table.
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

    KBOLT_UNEXPECTED(fw.smm_variable_, "SmmVariable.", SmmGetNextVariableName);
    KBOLT_UNEXPECTED(fw.smm_variable_, "SmmVariable.", SmmSetVariable);
    KBOLT_UNEXPECTED(fw.smm_variable_, "SmmVariable.", SmmQueryVariableInfo);
    fw.smm_variable_.SmmGetVariable = SmmGetVariable;
  }
};

// Runtime is defined in this source file, so code elsewhere fills these tables through this
// function.
void FirmwareServices::InstallRuntime(Firmware &fw) {
  Runtime::Install(fw);
}

}  // namespace kbolt::fw
