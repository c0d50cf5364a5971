// The variable store behind the runtime services' GetVariable and the SMM variable
// protocol. Names are UTF-16, as the driver passes them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kbolt::fw {

class VariableStore {
 public:
  // Non-volatile, boot-service and runtime access.
  static constexpr UINT32 kDefaultAttributes = 0x00000007;
  // Longest name read from a caller, in characters; a longer one is not a valid name.
  static constexpr std::size_t kMaxNameLength = 1024;

  void Set(const std::u16string &name, const EFI_GUID &vendor, std::vector<std::uint8_t> data,
           UINT32 attributes = kDefaultAttributes);
  void Remove(const std::u16string &name, const EFI_GUID &vendor);
  bool Contains(const std::u16string &name, const EFI_GUID &vendor) const;

  // GetVariable: EFI_NOT_FOUND, or EFI_BUFFER_TOO_SMALL with *data_size set to the size
  // needed, or the data with its size (and attributes when asked for).
  EFI_STATUS Get(const CHAR16 *name, const EFI_GUID *vendor, UINT32 *attributes, UINTN *data_size,
                 void *data) const;

  static std::u16string ReadName(const CHAR16 *name);
  static std::string Narrow(const std::u16string &name);

 private:
  struct Entry {
    UINT32 attributes;
    std::vector<std::uint8_t> data;
  };
  using Key = std::pair<std::u16string, std::string>;  // name, vendor GUID text
  std::map<Key, Entry> entries_;
};

}  // namespace kbolt::fw
