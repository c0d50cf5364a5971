// The platform's protocols: the two status-code listeners and the register-access protocol.
#include "HostPlatform/Firmware/FirmwareServices.h"

namespace kbolt::fw {

// Handlers the driver reaches through function pointers for status codes and register access. They
// take no context argument that leads back to the platform, so each one fetches the current
// Firmware through Fw(). Both status-code handlers follow the same path: record the call, hand the
// code to the shared listener, then finish with the status set in the options. GetRegisterAddress
// has no status to return, so it reports a bad record through Misuse and an address of 0.
struct FirmwareServices::Platform {
  static EFI_STATUS EFIAPI SmmReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL *,
                                               EFI_STATUS_CODE_TYPE type,
                                               EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                               const EFI_GUID *caller_id,
                                               EFI_STATUS_CODE_DATA *data) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kSmmStatusCode,
                                                 "SmmStatusCode.ReportStatusCode", HexText(type));
    // Delivery comes before the configured status is returned, so the listener still gets the code
    // when the options make the call fail.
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

  static UINT64 EFIAPI GetRegisterAddress(REGISTER_ADDRESS_RECORD *record) {
    Firmware &fw = Fw();
    // Counted ahead of the null check and the recording option, so the total includes rejected and
    // unrecorded calls.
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
    // The segment is cut to 16 bits and the address to 28: segment 0x10001 becomes 1, and address
    // 0xF00A0000 becomes 0x000A0000. The recorded text above keeps the uncut values.
    return fw.hardware_->ConfigAddress(static_cast<UINT16>(record->Segment & 0xFFFF),
                                       record->ConfigurationAddress & 0x0FFFFFFF);
  }

  static void Install(Firmware &fw) {
    fw.smm_status_code_.ReportStatusCode = SmmReportStatusCode;
    fw.runtime_status_code_.ReportStatusCode = RuntimeReportStatusCode;

    KBOLT_UNEXPECTED(fw.register_access_, "RegisterAccess.", Operation0);
    KBOLT_UNEXPECTED(fw.register_access_, "RegisterAccess.", Operation1);
    KBOLT_UNEXPECTED(fw.register_access_, "RegisterAccess.", Operation2);
    fw.register_access_.GetRegisterAddress = GetRegisterAddress;
  }
};

void FirmwareServices::InstallPlatform(Firmware &fw) {
  Platform::Install(fw);
}

}  // namespace kbolt::fw
