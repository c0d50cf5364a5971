#include "Library/PeiDxeDebugLibReportStatusCode/DebugLib.h"
#include "Platform/BaseLib.h"

VOID BreakIntoDebugger() {
  // The x86-64 breakpoint instruction: a debugger attached to the platform resumes after it.
  __asm__ __volatile__("int3");
}

VOID HaltForever() {
  // The one loop without a bound: stopping the processor here is the whole point. The
  // pause keeps a spinning logical processor from starving its sibling.
  for (;;) {
    CpuPause();
  }
}
