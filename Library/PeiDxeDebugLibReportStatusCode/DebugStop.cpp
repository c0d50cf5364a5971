#include "DebugLib.h"
#include "Platform/BaseLib.h"

VOID BreakIntoDebugger() {
  CpuBreakpoint();
}

VOID HaltForever() {
  // The one loop without a bound: stopping the processor here is the whole point. The
  // pause keeps a spinning logical processor from starving its sibling.
  for (;;) {
    CpuPause();
  }
}
