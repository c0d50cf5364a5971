// The PEI services table of the PEI phase: the PPI database, the HOB list with its HOB-based
// pool, and the status-code service.
#include <cstring>

#include "HostPlatform/Firmware/FirmwareServices.h"

namespace kbolt::fw {

namespace {

// A PPI list longer than this is taken as one whose terminating entry is missing.
constexpr std::size_t kMaxPpiList = 64;

}  // namespace

// The entry points that Install puts in the table. Each records its call before judging the
// arguments, so a refused call still shows in the record, and each return goes through Done, so
// the status is recorded too.
struct FirmwareServices::Pei {
  // Compares the address of the pointer field itself, not the table behind it: a PEIM that passes
  // its own copy of the pointer is refused even though the copy leads to the same table.
  static bool Ours(Firmware &fw, const EFI_PEI_SERVICES **services, const char *name) {
    if (services != &fw.pei_services_pointer_) {
      fw.Misuse(std::string(name) + ": not the PEI services pointer the PEIM was given");
      return false;
    }
    return true;
  }

  // Takes an array of descriptors that ends at the entry carrying the terminate flag, that entry
  // included. Entries are gathered aside first and join the database together.
  static EFI_STATUS EFIAPI InstallPpi(const EFI_PEI_SERVICES **services,
                                      const EFI_PEI_PPI_DESCRIPTOR *list) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kPei, "PEI.InstallPpi",
                            list != nullptr ? ProtocolName(list->Guid) : std::string("null"));
    if (!Ours(fw, services, "InstallPpi") || list == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    // A configured failure is answered before the list is examined, so nothing is installed.
    if (EFI_ERROR(fw.options_.pei_install_status)) {
      return Done(call, fw.options_.pei_install_status);
    }
    std::vector<const EFI_PEI_PPI_DESCRIPTOR *> entries;
    for (std::size_t i = 0;; i++) {
      // The bound is tested first, so list[64] is never read: a list whose 64th entry carries the
      // terminate flag passes, a longer one is refused.
      if (i == kMaxPpiList || (list[i].Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 ||
          list[i].Guid == nullptr) {
        fw.Misuse("InstallPpi: an entry that is no PPI, or a list without its last entry");
        return Done(call, EFI_INVALID_PARAMETER);
      }
      entries.push_back(&list[i]);
      if ((list[i].Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
        break;
      }
    }
    // Reached only when the whole list has passed, so a bad entry leaves the database as it was.
    // Descriptors are kept by address, not copied, so the PEIM must keep them alive.
    fw.ppis_.insert(fw.ppis_.end(), entries.begin(), entries.end());
    return Done(call, EFI_SUCCESS);
  }

  // Finds the old entry by descriptor address, not by GUID or interface.
  static EFI_STATUS EFIAPI ReInstallPpi(const EFI_PEI_SERVICES **services,
                                        const EFI_PEI_PPI_DESCRIPTOR *old_ppi,
                                        const EFI_PEI_PPI_DESCRIPTOR *new_ppi) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kPei, "PEI.ReInstallPpi");
    if (!Ours(fw, services, "ReInstallPpi") || old_ppi == nullptr || new_ppi == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    for (const EFI_PEI_PPI_DESCRIPTOR *&entry : fw.ppis_) {
      if (entry == old_ppi) {
        // The new descriptor takes the old one's place, so the instance numbers of the other
        // entries do not shift.
        entry = new_ppi;
        return Done(call, EFI_SUCCESS);
      }
    }
    return Done(call, EFI_NOT_FOUND);
  }

  // Instances of a GUID are numbered from 0 in database order. When nothing matches, neither
  // output is written.
  static EFI_STATUS EFIAPI LocatePpi(const EFI_PEI_SERVICES **services, const EFI_GUID *guid,
                                     UINTN instance, EFI_PEI_PPI_DESCRIPTOR **descriptor,
                                     VOID **ppi) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kPei, "PEI.LocatePpi", ProtocolName(guid));
    if (!Ours(fw, services, "LocatePpi") || guid == nullptr || ppi == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    UINTN seen = 0;
    for (const EFI_PEI_PPI_DESCRIPTOR *entry : fw.ppis_) {
      // The count moves only on a GUID match, because && skips seen++ otherwise. For instance 1
      // the first match compares 0 with 1 and goes on, and the second compares 1 with 1 and is
      // returned.
      if (SameGuid(*entry->Guid, *guid) && seen++ == instance) {
        if (descriptor != nullptr) {
          *descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(entry);
        }
        *ppi = entry->Ppi;
        return Done(call, EFI_SUCCESS);
      }
    }
    return Done(call, EFI_NOT_FOUND);
  }

  // Hands out the live list, not a copy, so HOBs created later appear in it too.
  static EFI_STATUS EFIAPI GetHobList(const EFI_PEI_SERVICES **services, VOID **list) {
    Firmware &fw = Fw();
    const std::size_t call = fw.recorder_.Record(ServiceTable::kPei, "PEI.GetHobList");
    if (!Ours(fw, services, "GetHobList") || list == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    if (!fw.options_.hob_list) {
      *list = nullptr;
      return Done(call, EFI_NOT_FOUND);
    }
    *list = fw.pei_hobs_.data();
    return Done(call, EFI_SUCCESS);
  }

  // The length includes the generic header; CreatePeiHob checks it and sets the result to null on
  // failure.
  static EFI_STATUS EFIAPI CreateHob(const EFI_PEI_SERVICES **services, UINT16 type, UINT16 length,
                                     VOID **hob) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kPei, "PEI.CreateHob",
                            "type=" + std::to_string(type) + " length=" + std::to_string(length));
    if (!Ours(fw, services, "CreateHob") || hob == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    return Done(call, fw.CreatePeiHob(type, length, hob));
  }

  // Pool memory is the body of a memory-pool HOB, so it comes out of the fixed room of the HOB
  // list and arrives zeroed.
  static EFI_STATUS EFIAPI AllocatePool(const EFI_PEI_SERVICES **services, UINTN size,
                                        VOID **buffer) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kPei, "PEI.AllocatePool", "size=" + std::to_string(size));
    if (!Ours(fw, services, "AllocatePool") || buffer == nullptr) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    // Counted before the comparison, so a fail_at of 1 fails the first allocation. Calls refused
    // above for bad arguments are not counted; oversized ones are.
    fw.pei_allocations_++;
    if (fw.pei_allocations_ == fw.options_.pei_alloc_fail_at ||
        size > 0xFFF8 - sizeof(EFI_HOB_GENERIC_HEADER)) {
      return Done(call, EFI_OUT_OF_RESOURCES);
    }
    VOID *hob = nullptr;
    // The body is rounded up to 8 bytes: a size of 10 becomes 16, and the HOB is 24 long.
    const UINT16 length =
        static_cast<UINT16>(sizeof(EFI_HOB_GENERIC_HEADER) + ((size + 7) & ~std::size_t{7}));
    const EFI_STATUS status = fw.CreatePeiHob(EFI_HOB_TYPE_MEMORY_POOL, length, &hob);
    *buffer =
        EFI_ERROR(status) ? nullptr : static_cast<UINT8 *>(hob) + sizeof(EFI_HOB_GENERIC_HEADER);
    return Done(call, status);
  }

  static EFI_STATUS EFIAPI ReportStatusCode(const EFI_PEI_SERVICES **services,
                                            EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                                            UINT32 instance, const EFI_GUID *caller_id,
                                            const EFI_STATUS_CODE_DATA *data) {
    Firmware &fw = Fw();
    const std::size_t call =
        fw.recorder_.Record(ServiceTable::kPei, "PEI.ReportStatusCode", HexText(type));
    if (!Ours(fw, services, "ReportStatusCode")) {
      return Done(call, EFI_INVALID_PARAMETER);
    }
    // The listener is told that the code came through the PEI table, and the arguments are passed
    // on unchanged.
    fw.listener_.Deliver(StatusCodeSource::kPei, type, value, instance, caller_id, data);
    return Done(call, EFI_SUCCESS);
  }

  // Fills the table inside the Firmware object. Members given by KBOLT_UNEXPECTED record the call
  // as a fault; the others are served above.
  static void Install(Firmware &fw) {
    EFI_PEI_SERVICES &pei = fw.pei_services_;
    pei.Hdr = {PEI_SERVICES_SIGNATURE, 0x10046, sizeof(EFI_PEI_SERVICES), 0, 0};
    pei.InstallPpi = InstallPpi;
    pei.ReInstallPpi = ReInstallPpi;
    pei.LocatePpi = LocatePpi;
    pei.GetHobList = GetHobList;
    pei.CreateHob = CreateHob;
    pei.AllocatePool = AllocatePool;
    pei.ReportStatusCode = ReportStatusCode;
    KBOLT_UNEXPECTED(pei, "PEI.", NotifyPpi);
    KBOLT_UNEXPECTED(pei, "PEI.", GetBootMode);
    KBOLT_UNEXPECTED(pei, "PEI.", SetBootMode);
    KBOLT_UNEXPECTED(pei, "PEI.", FfsFindNextVolume);
    KBOLT_UNEXPECTED(pei, "PEI.", FfsFindNextFile);
    KBOLT_UNEXPECTED(pei, "PEI.", FfsFindSectionData);
    KBOLT_UNEXPECTED(pei, "PEI.", InstallPeiMemory);
    KBOLT_UNEXPECTED(pei, "PEI.", AllocatePages);
    KBOLT_UNEXPECTED(pei, "PEI.", CopyMem);
    KBOLT_UNEXPECTED(pei, "PEI.", SetMem);
    KBOLT_UNEXPECTED(pei, "PEI.", ResetSystem);
    KBOLT_UNEXPECTED(pei, "PEI.", FfsFindFileByName);
    KBOLT_UNEXPECTED(pei, "PEI.", FfsGetFileInfo);
    KBOLT_UNEXPECTED(pei, "PEI.", FfsGetVolumeInfo);
    KBOLT_UNEXPECTED(pei, "PEI.", RegisterForShadow);
    KBOLT_UNEXPECTED(pei, "PEI.", FindSectionData3);
    KBOLT_UNEXPECTED(pei, "PEI.", FfsGetFileInfo2);
    KBOLT_UNEXPECTED(pei, "PEI.", ResetSystem2);
    KBOLT_UNEXPECTED(pei, "PEI.", FreePages);
    // Ours compares callers' pointers with the address of this field, so the PEIM must be given
    // that address.
    fw.pei_services_pointer_ = &fw.pei_services_;
  }
};

void FirmwareServices::InstallPei(Firmware &fw) {
  Pei::Install(fw);
}

// Appends a zeroed HOB by walking to the end HOB, writing over it and placing a new end HOB
// behind. The list never grows beyond pei_hobs_, since resizing the vector could move HOBs that
// callers already point to.
EFI_STATUS Firmware::CreatePeiHob(UINT16 type, UINT16 length, VOID **hob) {
  *hob = nullptr;
  // Multiples of 8 keep every following header aligned.
  if (length < sizeof(EFI_HOB_GENERIC_HEADER) || (length & 7) != 0 || pei_hobs_.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  // The new HOB goes where the end HOB is, and the end HOB after it.
  auto *bytes = reinterpret_cast<std::uint8_t *>(pei_hobs_.data());
  const std::size_t capacity = pei_hobs_.size() * sizeof(std::uint64_t);
  std::size_t at = 0;
  while (at + sizeof(EFI_HOB_GENERIC_HEADER) <= capacity) {
    const auto *header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(bytes + at);
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      break;
    }
    // A length shorter than the header would stall the walk, and 0 would loop forever.
    if (header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return EFI_OUT_OF_RESOURCES;
    }
    at += header->HobLength;
  }
  // Room is needed for the new HOB and for the end HOB after it. If the walk found no end HOB,
  // fewer than 8 bytes remain at this point, so that case is refused here as well.
  if (at + length + sizeof(EFI_HOB_GENERIC_HEADER) > capacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Clears the old end HOB along with the new body, so it has to come before the header is
  // written.
  std::memset(bytes + at, 0, length);
  auto *made = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(bytes + at);
  made->HobType = type;
  made->HobLength = length;
  auto *end = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(bytes + at + length);
  *end = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  auto *first = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(bytes);
  // A list that starts with a hand-off HOB must have its bound moved along. With the old end HOB
  // at 56 and a length of 24, the new one sits at 80 and the bound becomes the list start plus 88.
  if (first->Header.HobType == EFI_HOB_TYPE_HANDOFF) {
    first->EfiEndOfHobList = reinterpret_cast<std::uintptr_t>(end) + sizeof(EFI_HOB_GENERIC_HEADER);
  }
  *hob = made;
  return EFI_SUCCESS;
}

}  // namespace kbolt::fw
