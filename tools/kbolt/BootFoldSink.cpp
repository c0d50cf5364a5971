/*
 * Filters events in two states: BootBegin starts the folding and the next BootEvent ends it, both
 * swallowed. In between, delays and bus events vanish uncounted, while port and configuration
 * accesses are counted.
 */
#include "tools/kbolt/BootFoldSink.h"

namespace kbolt::cli {

void BootFoldSink::Emit(const Event &event) {
  if (std::holds_alternative<BootBegin>(event)) {
    in_boot_ = true;
    return;
  }
  if (!in_boot_) {
    inner_.Emit(event);
    return;
  }
  if (std::holds_alternative<BootEvent>(event)) {
    in_boot_ = false;
    return;
  }
  if (std::holds_alternative<IoEvent>(event) || std::holds_alternative<CfgEvent>(event)) {
    ++folded_;
    return;
  }
  if (std::holds_alternative<DelayEvent>(event) || std::holds_alternative<hw::BusEvent>(event)) {
    return;
  }
  inner_.Emit(event);
}

}  // namespace kbolt::cli
