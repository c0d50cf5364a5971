/*
 * Keeps handles and their protocol interfaces in a deque, and uses the address of each deque
 * element as the handle value. Install adds a pair to an existing or new handle; Locate searches
 * across handles, while HandleProtocol looks at one. Handles are checked by comparing addresses,
 * without dereferencing what the caller passed.
 */
#include "HostPlatform/Firmware/ProtocolDatabase.h"

#include "HostPlatform/Firmware/Names.h"

namespace kbolt::fw {

EFI_HANDLE ProtocolDatabase::NewHandle() {
  // Appending to a deque leaves references to its existing elements valid, so handles given out
  // earlier keep working.
  handles_.emplace_back();
  return &handles_.back();
}

ProtocolDatabase::HandleSlot *ProtocolDatabase::Slot(EFI_HANDLE handle) {
  for (HandleSlot &slot : handles_) {
    if (&slot == handle) {
      return &slot;
    }
  }
  return nullptr;
}

const ProtocolDatabase::HandleSlot *ProtocolDatabase::Slot(EFI_HANDLE handle) const {
  for (const HandleSlot &slot : handles_) {
    if (&slot == handle) {
      return &slot;
    }
  }
  return nullptr;
}

EFI_STATUS ProtocolDatabase::Install(EFI_HANDLE *handle, const EFI_GUID *protocol,
                                     void *interface) {
  if (handle == nullptr || protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleSlot *slot = *handle == nullptr ? nullptr : Slot(*handle);
  if (*handle != nullptr && slot == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (slot != nullptr) {
    // Duplicates are refused per handle only; the same GUID may sit on several handles.
    for (const auto &[guid, existing] : slot->protocols) {
      if (SameGuid(guid, *protocol)) {
        return EFI_INVALID_PARAMETER;
      }
    }
  } else {
    slot = static_cast<HandleSlot *>(NewHandle());
    *handle = slot;
  }
  slot->protocols.emplace_back(*protocol, interface);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::Locate(const EFI_GUID *protocol, void **interface) const {
  if (protocol == nullptr || interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Handle creation order decides first, then order on the handle. A protocol added late to an
  // older handle is therefore found before the same GUID on a newer one.
  for (const HandleSlot &slot : handles_) {
    for (const auto &[guid, candidate] : slot.protocols) {
      if (SameGuid(guid, *protocol)) {
        *interface = candidate;
        return EFI_SUCCESS;
      }
    }
  }
  *interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS ProtocolDatabase::HandleProtocol(EFI_HANDLE handle, const EFI_GUID *protocol,
                                            void **interface) const {
  if (protocol == nullptr || interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const HandleSlot *slot = Slot(handle);
  if (slot == nullptr) {
    // An unknown handle leaves the output untouched, whereas a known handle without the protocol
    // sets it to null and gives EFI_UNSUPPORTED.
    return EFI_INVALID_PARAMETER;
  }
  for (const auto &[guid, candidate] : slot->protocols) {
    if (SameGuid(guid, *protocol)) {
      *interface = candidate;
      return EFI_SUCCESS;
    }
  }
  *interface = nullptr;
  return EFI_UNSUPPORTED;
}

// A protocol installed with a null interface gives the same result here as a missing one; HandleOf
// tells them apart.
void *ProtocolDatabase::Find(const EFI_GUID &protocol) const {
  void *interface = nullptr;
  return Locate(&protocol, &interface) == EFI_SUCCESS ? interface : nullptr;
}

EFI_HANDLE ProtocolDatabase::HandleOf(const EFI_GUID &protocol) const {
  for (const HandleSlot &slot : handles_) {
    for (const auto &[guid, candidate] : slot.protocols) {
      if (SameGuid(guid, protocol)) {
        return const_cast<HandleSlot *>(&slot);
      }
    }
  }
  return nullptr;
}

bool ProtocolDatabase::IsHandle(EFI_HANDLE handle) const {
  return Slot(handle) != nullptr;
}

}  // namespace kbolt::fw
