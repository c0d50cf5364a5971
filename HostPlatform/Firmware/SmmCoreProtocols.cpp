// The SMM core's own protocols: EFI_SMM_BASE2_PROTOCOL and EFI_SMM_ACCESS2_PROTOCOL.
#include <cstring>

#include "HostPlatform/Firmware/FirmwareServices.h"

namespace kbolt::fw {

// Gives the driver its view of SMM: whether it runs there, where the SMM system table is, and
// which SMRAM ranges exist. The replies are steered by the options, so a run can meet a failing
// table lookup or one of several odd SMRAM map replies. Each call is recorded on entry, before its
// arguments are checked.
struct FirmwareServices::SmmCore {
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
    // Counted before the null check, so a call with a null location uses up a number too. Only the
    // call whose number equals smst_location_fail_at fails; with 2, the second call fails and the
    // third succeeds.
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
    // The size alone makes a call a query. A null map with a large enough size is not one, and on
    // the normal path ends in EFI_INVALID_PARAMETER.
    const bool size_query = *size < needed;
    switch (fw.options_.capabilities) {
      case CapabilitiesMode::kSizeQuerySucceeds:
        // Success is returned with neither the size nor the map written.
        if (size_query) {
          return Done(call, EFI_SUCCESS);
        }
        break;
      case CapabilitiesMode::kSizeQueryFails:
        if (size_query) {
          return Done(call, EFI_DEVICE_ERROR);
        }
        break;
      // Applies to every call with a size pointer, whatever size it offers, so retrying with the
      // reported size never gets a map.
      case CapabilitiesMode::kZeroSize:
        *size = 0;
        return Done(call, EFI_BUFFER_TOO_SMALL);
      case CapabilitiesMode::kMapReadFails:
        // The size query still works normally; only the read that follows it fails.
        if (!size_query) {
          return Done(call, EFI_DEVICE_ERROR);
        }
        break;
      case CapabilitiesMode::kReadFillsLessThanOneDescriptor:
        // Asks for a size that is not a whole number of descriptors, then fills and reports just
        // 16 bytes. With a 32-byte descriptor the caller is told 40, and dividing the final size
        // by 32 gives no descriptors.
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
          // The copy stays within the caller's buffer, because the size was at least the needed
          // one; only the reported size is false. A 64-byte buffer comes back as 128.
          std::memcpy(map, fw.smram_map_.data(), needed);
          *size *= 2;
          return Done(call, EFI_SUCCESS);
        }
        break;
      // These modes change nothing in this function and take the ordinary path below.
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

  static void Install(Firmware &fw) {
    fw.smm_base2_ = {InSmm, GetSmstLocation};
    fw.smm_access2_ = {};
    KBOLT_UNEXPECTED(fw.smm_access2_, "SmmAccess2.", Open);
    KBOLT_UNEXPECTED(fw.smm_access2_, "SmmAccess2.", Close);
    KBOLT_UNEXPECTED(fw.smm_access2_, "SmmAccess2.", Lock);
    fw.smm_access2_.GetCapabilities = GetCapabilities;
    fw.smm_access2_.OpenState = FALSE;
    fw.smm_access2_.LockState = FALSE;
  }
};

void FirmwareServices::InstallSmmCore(Firmware &fw) {
  SmmCore::Install(fw);
}

}  // namespace kbolt::fw
