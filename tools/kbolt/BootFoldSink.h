// For the tool commands' --trace: the boot's hundreds of accesses are not what a user of
// `kbolt get` asked about, so they are counted instead of shown; the boot's reports (an
// assertion, a debug message) still pass, and everything after the boot passes unchanged.
#pragma once

#include <cstdint>

#include "tools/kbolt/Events.h"

namespace kbolt::cli {

class BootFoldSink final : public EventSink {
 public:
  explicit BootFoldSink(EventSink &inner) : inner_(inner) {}
  void Emit(const Event &event) override;
  void Finish() override { inner_.Finish(); }

  // Port and configuration accesses the boot made.
  uint64_t folded_accesses() const { return folded_; }

 private:
  EventSink &inner_;
  bool in_boot_ = false;
  uint64_t folded_ = 0;
};

}  // namespace kbolt::cli
