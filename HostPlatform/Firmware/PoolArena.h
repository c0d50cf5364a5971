// A pool carved from one fixed block of host memory: the SMRAM arena of the SMM core
// stand-in, and separately the boot-services pool. First fit over a free list with
// coalescing; every live block is tracked, so a release of something that is not a live
// block of this pool is caught instead of corrupting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kbolt::fw {

class PoolArena {
 public:
  static constexpr std::size_t kAlignment = 16;

  enum class FreeResult { kFreed, kDoubleFree, kNotABlock };

  explicit PoolArena(std::size_t size);
  ~PoolArena();
  PoolArena(const PoolArena &) = delete;
  PoolArena &operator=(const PoolArena &) = delete;

  // Null when no free range is large enough. New blocks are filled with a pattern, not
  // zeros, so code that forgets to clear what it allocates shows it.
  void *Allocate(std::size_t size);
  FreeResult Free(void *block);

  bool Contains(const void *address) const;
  bool IsLiveBlock(const void *block) const;
  std::size_t live_blocks() const { return live_.size(); }
  std::size_t live_bytes() const;
  std::uint64_t base() const { return reinterpret_cast<std::uintptr_t>(storage_); }
  std::size_t size() const { return size_; }

  static constexpr std::uint8_t kAllocatedFill = 0xAF;
  static constexpr std::uint8_t kFreedFill = 0xDF;

 private:
  std::uint8_t *storage_;
  std::size_t size_;
  std::map<std::size_t, std::size_t> live_;  // offset -> size
  std::map<std::size_t, std::size_t> free_;  // offset -> size, coalesced
  std::set<std::size_t> released_;           // offsets freed and not handed out again
};

}  // namespace kbolt::fw
