/*
 * Keeps variables in a map keyed by name and vendor GUID text and answers reads with UEFI status
 * codes. Set, Remove and Contains take the name as given; Get first turns the caller's raw CHAR16
 * pointer into a bounded string through ReadName and looks that up.
 */
#include "HostPlatform/Firmware/VariableStore.h"

#include <cstring>

#include "HostPlatform/Firmware/Names.h"

namespace kbolt::fw {

void VariableStore::Set(const std::u16string &name, const EFI_GUID &vendor,
                        std::vector<std::uint8_t> data, UINT32 attributes) {
  entries_[{name, GuidText(vendor)}] = Entry{attributes, std::move(data)};
}

void VariableStore::Remove(const std::u16string &name, const EFI_GUID &vendor) {
  entries_.erase({name, GuidText(vendor)});
}

bool VariableStore::Contains(const std::u16string &name, const EFI_GUID &vendor) const {
  return entries_.count({name, GuidText(vendor)}) != 0;
}

std::u16string VariableStore::ReadName(const CHAR16 *name) {
  std::u16string text;
  // The bound is inclusive, so an overlong name comes back with 1025 characters and Get can tell
  // it from one of exactly 1024.
  for (std::size_t index = 0; name != nullptr && index <= kMaxNameLength && name[index] != 0;
       index++) {
    text.push_back(static_cast<char16_t>(name[index]));
  }
  return text;
}

std::string VariableStore::Narrow(const std::u16string &name) {
  std::string text;
  for (char16_t c : name) {
    text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return text;
}

EFI_STATUS VariableStore::Get(const CHAR16 *name, const EFI_GUID *vendor, UINT32 *attributes,
                              UINTN *data_size, void *data) const {
  if (name == nullptr || vendor == nullptr || data_size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const std::u16string key = ReadName(name);
  if (key.empty() || key.size() > kMaxNameLength) {
    return EFI_INVALID_PARAMETER;
  }
  const auto found = entries_.find({key, GuidText(*vendor)});
  if (found == entries_.end()) {
    return EFI_NOT_FOUND;
  }
  const Entry &entry = found->second;
  // Checked before the data pointer, so a caller may pass null data with size 0 to learn the size:
  // for a 4-byte variable it gets 4 and EFI_BUFFER_TOO_SMALL.
  if (*data_size < entry.data.size()) {
    *data_size = entry.data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (data == nullptr && !entry.data.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  if (!entry.data.empty()) {
    std::memcpy(data, entry.data.data(), entry.data.size());
  }
  *data_size = entry.data.size();
  if (attributes != nullptr) {
    *attributes = entry.attributes;
  }
  return EFI_SUCCESS;
}

}  // namespace kbolt::fw
