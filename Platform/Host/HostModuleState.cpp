#include "Platform/Host/HostModuleState.h"

extern "C" {
extern unsigned char __start_kbstate[];
extern unsigned char __stop_kbstate[];
}

// The section may hold sanitizer redzones between variables: clear it byte by byte without
// instrumentation rather than with memset.
__attribute__((no_sanitize("address"))) VOID HostResetModuleState() {
  for (volatile unsigned char *Byte = __start_kbstate; Byte < __stop_kbstate; Byte++) {
    *Byte = 0;
  }
}
