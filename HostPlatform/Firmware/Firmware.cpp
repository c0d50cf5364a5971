#include "HostPlatform/Firmware/Firmware.h"

#include <cstring>

#include "Guid/EventGroup.h"
#include "Guid/HobList.h"
#include "Guid/TscFrequency.h"
#include "HostPlatform/Firmware/Names.h"
#include "Platform/Host/HostModuleState.h"
#include "Ppi/Smbus2.h"
#include "Smbus/Dxe/DxeImageEntry.h"
#include "Smbus/Pei/PeimEntry.h"
#include "Smbus/Smm/SmbusImageEntry.h"

namespace kbolt::fw {

void InstallFirmwareServices(Firmware &firmware);

Firmware *Firmware::current_ = nullptr;

// Without a board from the caller, the firmware owns an empty one; a board passed in stays the
// caller's and must outlive this object. own_hardware_ is declared before hardware_, which takes
// its pointer from it, and that order must stay.
Firmware::Firmware(FirmwareOptions options, BoardHardware *hardware)
    : options_(options),
      own_hardware_(hardware == nullptr ? std::make_unique<EmptyBoardHardware>() : nullptr),
      hardware_(hardware != nullptr ? hardware : own_hardware_.get()),
      smram_(options.smram_size),
      boot_pool_(options.boot_pool_size) {
  InstallFirmwareServices(*this);
  // The physical and CPU start are both the arena's own address, so addresses in the map compare
  // directly with pool pointers.
  smram_map_.push_back(EFI_SMRAM_DESCRIPTOR{smram_.base(), smram_.base(), smram_.size(),
                                            EFI_SMRAM_CLOSED | EFI_CACHEABLE});
  // Taken from the boot database because Publish installs the loaded image on it, and Install
  // refuses handles the database did not hand out.
  image_handle_ = boot_protocols_.NewHandle();

  system_table_.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, options_.system_table_revision,
                       sizeof(EFI_SYSTEM_TABLE), 0, 0};
  system_table_.FirmwareVendor = reinterpret_cast<CHAR16 *>(firmware_vendor_.data());
  system_table_.FirmwareRevision = 1;
  system_table_.BootServices = &boot_services_;
  system_table_.RuntimeServices = &runtime_services_;
  SyncConfigurationTable();

  loaded_image_.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  loaded_image_.SystemTable = &system_table_;
  loaded_image_.ImageDataType = EfiRuntimeServicesData;
  MakeCurrent();
}

Firmware::~Firmware() {
  // Another Firmware may have attached its board or become current since, so each global is
  // cleared only if it is still this object's.
  if (HostAttachedHardware() == hardware_) {
    HostAttachHardware(nullptr);
  }
  if (current_ == this) {
    current_ = nullptr;
  }
}

// Only clears switches. Publish reads them on its first run, so a call after that does not
// withdraw what is already installed.
void Firmware::SetAbsent(Service service) {
  switch (service) {
    case Service::kSmmBase2:
      options_.smm_base2 = false;
      return;
    case Service::kSmmAccess2:
      options_.smm_access2 = false;
      return;
    case Service::kRegisterAccess:
      options_.register_access = false;
      return;
    case Service::kSmmVariable:
      options_.smm_variable = false;
      return;
    case Service::kSmmStatusCode:
      options_.smm_status_code = false;
      return;
    case Service::kRuntimeStatusCode:
      options_.runtime_status_code = false;
      return;
    case Service::kHobList:
      options_.hob_list = false;
      return;
    case Service::kLoadedImage:
      options_.loaded_image = false;
      return;
    case Service::kRuntimeGetVariable:
      options_.runtime_get_variable = false;
      return;
  }
}

void Firmware::Misuse(std::string what) {
  misuses_.push_back(std::move(what));
}

// The system table holds a raw pointer and a count, and the vector may move its storage when it
// grows. This must therefore follow every change to configuration_.
void Firmware::SyncConfigurationTable() {
  system_table_.NumberOfTableEntries = configuration_.size();
  system_table_.ConfigurationTable = configuration_.empty() ? nullptr : configuration_.data();
}

// At most one entry per GUID: a second table replaces the first in place. Starting empty, adding a
// table gives a count of 1, a null table brings it back to 0, and another null answers
// EFI_NOT_FOUND.
EFI_STATUS Firmware::SetConfigurationTable(const EFI_GUID &guid, void *table) {
  for (auto entry = configuration_.begin(); entry != configuration_.end(); ++entry) {
    if (SameGuid(entry->VendorGuid, guid)) {
      if (table == nullptr) {
        configuration_.erase(entry);
      } else {
        entry->VendorTable = table;
      }
      SyncConfigurationTable();
      return EFI_SUCCESS;
    }
  }
  if (table == nullptr) {
    return EFI_NOT_FOUND;
  }
  configuration_.push_back(EFI_CONFIGURATION_TABLE{guid, table});
  SyncConfigurationTable();
  return EFI_SUCCESS;
}

void *Firmware::ConfigurationTable(const EFI_GUID &guid) const {
  for (const EFI_CONFIGURATION_TABLE &entry : configuration_) {
    if (SameGuid(entry.VendorGuid, guid)) {
      return entry.VendorTable;
    }
  }
  return nullptr;
}

// In PEI this must come before Publish, which copies the finished HOB list; a HOB added later
// would not reach the driver.
void Firmware::PublishTscFrequency(UINT64 hz) {
  if (options_.phase == Phase::kPei) {
    std::uint8_t bytes[sizeof(hz)];
    std::memcpy(bytes, &hz, sizeof(hz));
    hobs_.AddGuidHob(gTscFrequencyTableGuid, bytes);
    return;
  }
  // Goes to the pool directly, so it is neither recorded nor counted towards boot_alloc_fail_at.
  void *table = boot_pool_.Allocate(sizeof(hz));
  std::memcpy(table, &hz, sizeof(hz));
  SetConfigurationTable(gTscFrequencyTableGuid, table);
}

void Firmware::Publish() {
  if (published_) {
    return;
  }
  published_ = true;
  // Read again because the options may have changed since construction.
  system_table_.Hdr.Revision = options_.system_table_revision;
  if (!options_.runtime_get_variable) {
    runtime_services_.GetVariable = nullptr;
  }
  if (options_.capabilities == CapabilitiesMode::kNoMember) {
    smm_access2_.GetCapabilities = nullptr;
  }
  const bool smm = options_.phase == Phase::kSmm;
  if (options_.loaded_image) {
    // A DXE driver image is a boot-service driver.
    loaded_image_.ImageCodeType = smm ? options_.image_code_type : EfiBootServicesCode;
    // Installed on the image handle itself, where a driver looks for its own loaded image; the
    // protocols below each get a new handle.
    boot_protocols_.Install(&image_handle_, &gEfiLoadedImageProtocolGuid, &loaded_image_);
  }
  // The SMM base and access protocols are found through the boot services; the rest is
  // in the SMM database.
  if (options_.smm_base2 && smm) {
    EFI_HANDLE handle = nullptr;
    boot_protocols_.Install(&handle, &gEfiSmmBase2ProtocolGuid, &smm_base2_);
  }
  if (options_.smm_access2 && smm) {
    EFI_HANDLE handle = nullptr;
    boot_protocols_.Install(&handle, &gEfiSmmAccess2ProtocolGuid, &smm_access2_);
  }
  if (options_.runtime_status_code) {
    EFI_HANDLE handle = nullptr;
    boot_protocols_.Install(&handle, &gEfiStatusCodeRuntimeProtocolGuid, &runtime_status_code_);
  }
  if (options_.smm_variable) {
    EFI_HANDLE handle = nullptr;
    smm_protocols_.Install(&handle, &gEfiSmmVariableProtocolGuid, &smm_variable_);
  }
  if (options_.smm_status_code) {
    EFI_HANDLE handle = nullptr;
    smm_protocols_.Install(&handle, &gEfiSmmStatusCodeProtocolGuid, &smm_status_code_);
  }
  const bool pei = options_.phase == Phase::kPei;
  if (options_.register_access && pei) {
    // A PPI list ends at the descriptor with the terminate flag, and this list has just one. ppis_
    // keeps a pointer to the member, not a copy.
    register_access_ppi_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                            &gRegisterAccessProtocolGuid, &register_access_};
    ppis_.push_back(&register_access_ppi_);
  } else if (options_.register_access) {
    EFI_HANDLE handle = nullptr;
    (smm ? smm_protocols_ : boot_protocols_)
        .Install(&handle, &gRegisterAccessProtocolGuid, &register_access_);
  }
  if (options_.hob_list && pei) {
    // The PEI list grows as the PEIM creates HOBs and takes pool: room for 256 KiB more.
    hobs_.Build();
    // Counted in 8-byte words, which also keeps the HOBs aligned: 32768 * 8 is 262144 bytes. The
    // division rounds down, but the spare room covers the remainder.
    pei_hobs_.assign(hobs_.size_bytes() / sizeof(std::uint64_t) + 32768, 0);
    std::memcpy(pei_hobs_.data(), hobs_.list(), hobs_.size_bytes());
    auto *first = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(pei_hobs_.data());
    if (first->Header.HobType == EFI_HOB_TYPE_HANDOFF) {
      // EfiEndOfHobList is an absolute address, so it must move with the copy. A list at 0x1000
      // ending at 0x1200 and copied to 0x5000 gets 0x5200. If the copy lies lower, the unsigned
      // difference wraps and the sum still comes out right.
      first->EfiEndOfHobList += reinterpret_cast<std::uintptr_t>(pei_hobs_.data()) -
                                reinterpret_cast<std::uintptr_t>(hobs_.list());
    }
  } else if (options_.hob_list) {
    SetConfigurationTable(gEfiHobListGuid, hobs_.Build());
  }
}

// May be run repeatedly: publishing happens once, while the module state is reset and the board
// attached each time.
void Firmware::PrepareDriver() {
  MakeCurrent();
  Publish();
  HostResetModuleState();
  HostAttachHardware(hardware_);
}

EFI_STATUS Firmware::Boot() {
  PrepareDriver();
  switch (options_.phase) {
    case Phase::kSmm:
      boot_status_ = SmbusImageEntry(image_handle_, &system_table_);
      break;
    case Phase::kDxe:
      boot_status_ = SmbusDxeImageEntry(image_handle_, &system_table_);
      break;
    case Phase::kPei:
      // A PEIM gets the address of the services pointer instead of a system table.
      boot_status_ = SmbusPeimEntry(image_handle_, &pei_services_pointer_);
      break;
  }
  return boot_status_;
}

void Firmware::SignalEventGroup(const EFI_GUID &group) {
  MakeCurrent();
  for (Event &event : events_) {
    // Closed events stay in the deque, hence the flag test. CloseEvent only sets that flag, so a
    // notification may close its own event during this loop.
    if (!event.closed && event.has_group && SameGuid(event.group, group) &&
        (event.type & EVT_NOTIFY_SIGNAL) != 0 && event.notify != nullptr) {
      event.notify(&event, const_cast<void *>(event.context));
    }
  }
}

std::size_t Firmware::open_events() const {
  std::size_t count = 0;
  for (const Event &event : events_) {
    count += event.closed ? 0 : 1;
  }
  return count;
}

// Searches afresh on each call, so the result is null until the driver has installed its
// interface.
EFI_SMBUS_HC_PROTOCOL *Firmware::SmbusProtocol() const {
  if (options_.phase == Phase::kDxe) {
    return static_cast<EFI_SMBUS_HC_PROTOCOL *>(boot_protocols_.Find(gEfiSmbusHcProtocolGuid));
  }
  if (options_.phase == Phase::kPei) {
    // The PPI begins with the protocol's four members, with the same parameters.
    for (const EFI_PEI_PPI_DESCRIPTOR *entry : ppis_) {
      if (SameGuid(*entry->Guid, gEfiPeiSmbus2PpiGuid)) {
        return static_cast<EFI_SMBUS_HC_PROTOCOL *>(entry->Ppi);
      }
    }
    return nullptr;
  }
  return static_cast<EFI_SMBUS_HC_PROTOCOL *>(smm_protocols_.Find(gEfiSmmSmbusProtocolGuid));
}

}  // namespace kbolt::fw
