// The firmware the driver meets on the host: an SMM core stand-in (services table, SMRAM
// pool and descriptors, protocol database, SMM base and access protocols), boot and
// runtime services, the variable store with its SMM protocol, the HOB list, the two
// status-code listeners and the register-access protocol. Each piece can be left out or
// made to fail, so that every start-up step's failure path can be driven.
//
// The stand-ins are plain EFIAPI function pointers without a context: they act on the
// current Firmware, the one constructed (or made current) last.
//
// Decisions where real firmware leaves room, so that tests can predict the stand-ins:
//  - Every call is recorded with its arguments and status (GetRegisterAddress only when the
//    options ask; it is always counted). A member the driver has no business calling
//    answers EFI_UNSUPPORTED and counts as a misuse.
//  - SMRAM is one descriptor over the SMM pool's arena. SmmAllocatePool takes only the
//    runtime pool types (EfiRuntimeServicesData and Code); another type is a misuse and
//    EFI_INVALID_PARAMETER. A block freed twice, or through the other pool's FreePool, is
//    a misuse and EFI_INVALID_PARAMETER, and nothing is freed.
//  - Protocol databases: a NULL handle gets a new one; a handle they did not hand out, or
//    a protocol the handle carries already, is EFI_INVALID_PARAMETER. Locate answers from the
//    oldest handle that carries the protocol; HandleProtocol of a protocol the handle
//    lacks is EFI_UNSUPPORTED.
//  - InstallConfigurationTable with a NULL table removes the entry (EFI_NOT_FOUND when
//    there is none); the system table's count and pointer follow every change.
//  - Events come only from CreateEventEx; SignalEventGroup runs the notification of each
//    open event of the group. Closing an event twice, or one never created, is a misuse
//    and EFI_INVALID_PARAMETER.
//  - GetVariable (runtime) and SmmGetVariable read one store. ConvertPointer adds the
//    options' virtual_address_offset to a non-null pointer; a null one is EFI_SUCCESS
//    only with the optional-pointer disposition.
//  - A call into boot services, runtime services or the runtime status code protocol made
//    after the image entry returned is a callout (what a platform that locks SMM forbids).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HostPlatform/Firmware/CallRecorder.h"
#include "HostPlatform/Firmware/HardwareAdapters.h"
#include "HostPlatform/Firmware/HobListBuilder.h"
#include "HostPlatform/Firmware/Phase.h"
#include "HostPlatform/Firmware/PoolArena.h"
#include "HostPlatform/Firmware/ProtocolDatabase.h"
#include "HostPlatform/Firmware/Service.h"
#include "HostPlatform/Firmware/StatusCodeListener.h"
#include "HostPlatform/Firmware/VariableStore.h"
#include "Pi/PiPeiCis.h"
#include "Pi/PiSmmCis.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/RegisterAccess.h"
#include "Protocol/SmbusHc.h"
#include "Protocol/SmmAccess2.h"
#include "Protocol/SmmBase2.h"
#include "Protocol/SmmStatusCode.h"
#include "Protocol/SmmVariable.h"
#include "Protocol/StatusCode.h"

namespace kbolt::fw {

// How EFI_SMM_ACCESS2_PROTOCOL.GetCapabilities answers.
enum class CapabilitiesMode {
  kNormal,             // too small: EFI_BUFFER_TOO_SMALL with the size needed; else the map
  kSizeQuerySucceeds,  // the size query answers EFI_SUCCESS and leaves the size at 0
  kSizeQueryFails,     // the size query answers EFI_DEVICE_ERROR
  kZeroSize,           // EFI_BUFFER_TOO_SMALL with a size of 0
  kMapReadFails,       // the size query works, the read into the buffer answers EFI_DEVICE_ERROR
  kNoMember,           // the GetCapabilities member is null
  // The second answer differs from the first: the size query asks for 40 bytes, the read
  // fills 16 of them (less than one descriptor) and answers EFI_SUCCESS with a size of 16.
  kReadFillsLessThanOneDescriptor,
  // The read copies the map into the buffer and answers with twice the size it was given.
  kReadClaimsMoreThanItWasGiven,
};

struct FirmwareOptions {
  Phase phase = Phase::kSmm;
  // Pieces that may be left out.
  bool smm_base2 = true;
  bool smm_access2 = true;
  bool register_access = true;
  bool smm_variable = true;
  bool smm_status_code = true;
  bool runtime_status_code = true;
  bool loaded_image = true;
  bool hob_list = true;
  bool runtime_get_variable = true;

  // What InSmm answers (a raw BOOLEAN: only 1 is true) and the image's code type.
  BOOLEAN in_smm = TRUE;
  EFI_MEMORY_TYPE image_code_type = EfiRuntimeServicesCode;
  UINT32 system_table_revision = (2u << 16) | 70u;

  // Failures. Counts are 1-based; 0 never fails.
  std::size_t smm_alloc_fail_at = 0;      // that SmmAllocatePool answers EFI_OUT_OF_RESOURCES
  std::size_t boot_alloc_fail_at = 0;     // same for the boot services' AllocatePool
  std::size_t smst_location_fail_at = 0;  // that GetSmstLocation answers EFI_UNSUPPORTED
  CapabilitiesMode capabilities = CapabilitiesMode::kNormal;
  EFI_STATUS smm_install_status = EFI_SUCCESS;    // SmmInstallProtocolInterface answers this
  EFI_STATUS boot_install_status = EFI_SUCCESS;   // InstallProtocolInterface answers this
  EFI_STATUS pei_install_status = EFI_SUCCESS;    // InstallPpi answers this
  std::size_t pei_alloc_fail_at = 0;              // that PEI AllocatePool answers OUT_OF_RESOURCES
  EFI_STATUS create_event_status = EFI_SUCCESS;   // CreateEventEx answers this
  EFI_STATUS install_table_status = EFI_SUCCESS;  // InstallConfigurationTable answers this
  EFI_STATUS smm_status_code_status = EFI_SUCCESS;
  EFI_STATUS runtime_status_code_status = EFI_SUCCESS;

  std::size_t smram_size = 1u << 20;
  std::size_t boot_pool_size = 1u << 20;
  // Added by ConvertPointer to every non-null pointer.
  UINT64 virtual_address_offset = 0;
  // GetRegisterAddress runs on every register access; it is always counted, and kept in
  // the recorder only when asked.
  bool record_register_access = false;
};

class Firmware {
 public:
  explicit Firmware(FirmwareOptions options = {}, BoardHardware *hardware = nullptr);
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  static Firmware *Current() { return current_; }
  void MakeCurrent() { current_ = this; }

  // Leaves the service or protocol out (the same as clearing its switch in the options).
  void SetAbsent(Service service);
  FirmwareOptions &options() { return options_; }

  // Set-up before boot.
  VariableStore &variables() { return variables_; }
  HobListBuilder &hobs() { return hobs_; }
  // Publishes the TSC frequency table entry (8 bytes of boot-services pool); in PEI, where
  // no table reaches the driver, the GUID HOB an earlier PEIM would have made.
  void PublishTscFrequency(UINT64 hz);
  // Lays out the HOB list and publishes it in the configuration table; done once.
  void Publish();
  // What Boot does before the image entry: current firmware, published tables, driver
  // module state back to its load values, hardware attached. For tests that call the
  // driver's routines directly.
  void PrepareDriver();
  // PrepareDriver, then the phase's image entry (image handle, system table).
  EFI_STATUS Boot();
  EFI_STATUS boot_status() const { return boot_status_; }

  // Runs the notification of every open event of the group.
  void SignalEventGroup(const EFI_GUID &group);
  std::size_t open_events() const;

  // Views.
  EFI_HANDLE image_handle() const { return image_handle_; }
  EFI_SYSTEM_TABLE *system_table() { return &system_table_; }
  EFI_BOOT_SERVICES *boot_services() { return &boot_services_; }
  EFI_RUNTIME_SERVICES *runtime_services() { return &runtime_services_; }
  EFI_SMM_SYSTEM_TABLE2 *smst() { return &smst_; }
  // The PEI phase's PPI database (in install order) and its HOB list.
  const std::vector<const EFI_PEI_PPI_DESCRIPTOR *> &ppis() const { return ppis_; }
  void *pei_hob_list() { return pei_hobs_.empty() ? nullptr : pei_hobs_.data(); }
  EFI_LOADED_IMAGE_PROTOCOL &loaded_image() { return loaded_image_; }
  ProtocolDatabase &smm_protocols() { return smm_protocols_; }
  ProtocolDatabase &boot_protocols() { return boot_protocols_; }
  PoolArena &smram() { return smram_; }
  PoolArena &boot_pool() { return boot_pool_; }
  const std::vector<EFI_SMRAM_DESCRIPTOR> &smram_map() const { return smram_map_; }
  StatusCodeListener &listener() { return listener_; }
  CallRecorder &recorder() { return recorder_; }
  BoardHardware &hardware() { return *hardware_; }
  // Misuse the stand-ins noticed (double free, wrong pool, unexpected service call, ...).
  const std::vector<std::string> &misuses() const { return misuses_; }
  // Sizes of the SMM pool allocations asked for, in order, failed ones included.
  const std::vector<std::size_t> &smm_allocation_sizes() const { return smm_allocation_sizes_; }
  std::uint64_t register_address_calls() const { return register_address_calls_; }
  // The installed SMBus protocol (in the phase's database, under the phase's GUID), or null.
  EFI_SMBUS_HC_PROTOCOL *SmbusProtocol() const;
  // The configuration table entry of that GUID, or null.
  void *ConfigurationTable(const EFI_GUID &guid) const;

 private:
  friend struct FirmwareServices;

  struct Event {
    UINT32 type;
    EFI_TPL tpl;
    EFI_EVENT_NOTIFY notify;
    const void *context;
    bool has_group;
    EFI_GUID group;
    bool closed;
  };

  void Misuse(std::string what);
  // A HOB of Length bytes (header included) where the end HOB was, the end HOB after it.
  EFI_STATUS CreatePeiHob(UINT16 type, UINT16 length, VOID **hob);
  EFI_STATUS SetConfigurationTable(const EFI_GUID &guid, void *table);
  void SyncConfigurationTable();

  static Firmware *current_;

  FirmwareOptions options_;
  std::unique_ptr<EmptyBoardHardware> own_hardware_;
  BoardHardware *hardware_;
  CallRecorder recorder_;
  PoolArena smram_;
  PoolArena boot_pool_;
  ProtocolDatabase smm_protocols_;
  ProtocolDatabase boot_protocols_;
  VariableStore variables_;
  HobListBuilder hobs_;
  StatusCodeListener listener_;
  std::vector<EFI_CONFIGURATION_TABLE> configuration_;
  std::deque<Event> events_;  // an EFI_EVENT is the address of its entry
  std::vector<EFI_SMRAM_DESCRIPTOR> smram_map_;
  std::vector<std::string> misuses_;
  std::vector<std::size_t> smm_allocation_sizes_;
  std::size_t boot_allocations_ = 0;
  std::size_t smst_location_calls_ = 0;
  std::uint64_t register_address_calls_ = 0;
  bool published_ = false;
  EFI_STATUS boot_status_ = EFI_NOT_READY;

  EFI_HANDLE image_handle_ = nullptr;
  EFI_SYSTEM_TABLE system_table_{};
  EFI_BOOT_SERVICES boot_services_{};
  EFI_RUNTIME_SERVICES runtime_services_{};
  EFI_SMM_SYSTEM_TABLE2 smst_{};
  EFI_SMM_BASE2_PROTOCOL smm_base2_{};
  EFI_SMM_ACCESS2_PROTOCOL smm_access2_{};
  EFI_SMM_VARIABLE_PROTOCOL smm_variable_{};
  EFI_SMM_STATUS_CODE_PROTOCOL smm_status_code_{};
  EFI_STATUS_CODE_PROTOCOL runtime_status_code_{};
  EFI_LOADED_IMAGE_PROTOCOL loaded_image_{};
  REGISTER_ACCESS_PROTOCOL register_access_{};
  EFI_PEI_SERVICES pei_services_{};
  const EFI_PEI_SERVICES *pei_services_pointer_ = nullptr;
  EFI_PEI_PPI_DESCRIPTOR register_access_ppi_{};
  std::vector<const EFI_PEI_PPI_DESCRIPTOR *> ppis_;
  std::vector<std::uint64_t> pei_hobs_;
  std::size_t pei_allocations_ = 0;
  std::u16string firmware_vendor_ = u"KestrelBolt host platform";
};

}  // namespace kbolt::fw
