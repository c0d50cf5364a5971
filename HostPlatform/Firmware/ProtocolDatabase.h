// A protocol database: handles carrying (GUID, interface) pairs, searched in installation
// order. One serves the SMM core stand-in, another the boot services.
#pragma once

#include <deque>
#include <utility>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kbolt::fw {

class ProtocolDatabase {
 public:
  EFI_HANDLE NewHandle();
  // *handle == NULL makes a new handle and writes it there. A protocol already on the
  // handle, an unknown handle or a null handle location is EFI_INVALID_PARAMETER.
  EFI_STATUS Install(EFI_HANDLE *handle, const EFI_GUID *protocol, void *interface);
  EFI_STATUS Locate(const EFI_GUID *protocol, void **interface) const;
  EFI_STATUS HandleProtocol(EFI_HANDLE handle, const EFI_GUID *protocol, void **interface) const;

  // Harness view.
  void *Find(const EFI_GUID &protocol) const;
  EFI_HANDLE HandleOf(const EFI_GUID &protocol) const;
  bool IsHandle(EFI_HANDLE handle) const;

 private:
  struct HandleSlot {
    std::vector<std::pair<EFI_GUID, void *>> protocols;
  };
  HandleSlot *Slot(EFI_HANDLE handle);
  const HandleSlot *Slot(EFI_HANDLE handle) const;

  std::deque<HandleSlot> handles_;  // a handle is the address of its slot
};

}  // namespace kbolt::fw
