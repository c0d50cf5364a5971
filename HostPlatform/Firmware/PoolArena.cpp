/*
 * Hands out 16-byte aligned blocks from one host allocation and keeps the bookkeeping outside that
 * memory, in maps keyed by offset. Allocate moves a range from the free map to the live map; Free
 * moves it back and merges it with its free neighbours. A third set remembers freed offsets, so a
 * second release can be told apart from a pointer that never was a block. Under AddressSanitizer,
 * bytes outside live blocks stay poisoned, so stray accesses trap.
 */
#include "HostPlatform/Firmware/PoolArena.h"

#include <cstring>
#include <iterator>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KBOLT_POOL_POISONING 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Clang announces the sanitizer through __has_feature and GCC through this macro, so both are
// tested.
#define KBOLT_POOL_POISONING 1
#endif

#ifdef KBOLT_POOL_POISONING
#include <sanitizer/asan_interface.h>
#define POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define POOL_POISON(address, size) ((void)(address), (void)(size))
#define POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace kbolt::fw {

namespace {

// The mask works because the alignment is a power of two: 16 stays 16, 17 becomes 32.
std::size_t RoundUp(std::size_t size) {
  return (size + PoolArena::kAlignment - 1) & ~(PoolArena::kAlignment - 1);
}

}  // namespace

PoolArena::PoolArena(std::size_t size)
    : storage_(static_cast<std::uint8_t *>(
          ::operator new (RoundUp(size), std::align_val_t{kAlignment}))),
      size_(RoundUp(size)) {
  free_[0] = size_;
  POOL_POISON(storage_, size_);
}

PoolArena::~PoolArena() {
  // Poison must be lifted before the memory goes back to the host allocator.
  POOL_UNPOISON(storage_, size_);
  ::operator delete (storage_, std::align_val_t{kAlignment});
}

void *PoolArena::Allocate(std::size_t size) {
  // A zero-byte request still gets a block of its own, so its address can be released.
  const std::size_t rounded = RoundUp(size == 0 ? 1 : size);
  // Map order makes this the lowest offset that fits. With one free range of 64 bytes at 0, a
  // request for 20 takes 32 and leaves 32 at offset 32.
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < rounded) {
      continue;
    }
    const std::size_t offset = it->first;
    const std::size_t remaining = it->second - rounded;
    free_.erase(it);
    if (remaining != 0) {
      free_[offset + rounded] = remaining;
    }
    live_[offset] = rounded;
    // Addresses inside the new block are no longer stale blocks of this pool.
    released_.erase(released_.lower_bound(offset), released_.lower_bound(offset + rounded));
    // Has to precede the fill, which would otherwise write to poisoned memory.
    POOL_UNPOISON(storage_ + offset, rounded);
    std::memset(storage_ + offset, kAllocatedFill, rounded);
    return storage_ + offset;
  }
  return nullptr;
}

PoolArena::FreeResult PoolArena::Free(void *block) {
  if (!Contains(block)) {
    return FreeResult::kNotABlock;
  }
  const std::size_t offset = static_cast<std::uint8_t *>(block) - storage_;
  const auto live = live_.find(offset);
  if (live == live_.end()) {
    return released_.count(offset) != 0 ? FreeResult::kDoubleFree : FreeResult::kNotABlock;
  }
  std::size_t start = offset;
  std::size_t length = live->second;
  live_.erase(live);
  released_.insert(offset);
  std::memset(storage_ + start, kFreedFill, length);
  POOL_POISON(storage_ + start, length);

  // At most one free range can touch each end. Freeing 32 bytes at 32 between free ranges 0..32
  // and 64..128 leaves a single entry, offset 0 with length 128. Erasing the previous entry keeps
  // the next iterator valid, as std::map guarantees.
  auto next = free_.lower_bound(start);
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      length += previous->second;
      free_.erase(previous);
    }
  }
  if (next != free_.end() && start + length == next->first) {
    length += next->second;
    free_.erase(next);
  }
  free_[start] = length;
  return FreeResult::kFreed;
}

bool PoolArena::Contains(const void *address) const {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  // The lower bound is checked first so the unsigned subtraction cannot wrap.
  return value >= base() && value - base() < size_;
}

bool PoolArena::IsLiveBlock(const void *block) const {
  return Contains(block) && live_.count(static_cast<const std::uint8_t *>(block) - storage_) != 0;
}

std::size_t PoolArena::live_bytes() const {
  std::size_t total = 0;
  for (const auto &[offset, length] : live_) {
    total += length;
  }
  return total;
}

}  // namespace kbolt::fw
