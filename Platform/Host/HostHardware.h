// The narrow interface through which the host build of the driver reaches hardware. The
// host platform implements it; tests can put a scripted stand-in in its place.
#pragma once

#include "Base.h"

class HostHardware {
 public:
  virtual UINT8 PortRead8(UINT16 Port) = 0;
  virtual VOID PortWrite8(UINT16 Port, UINT8 Value) = 0;
  virtual UINT32 PortRead32(UINT16 Port) = 0;
  // Width is 8, 16 or 32 bits.
  virtual UINT32 MmioRead(UINTN Address, UINT32 Width) = 0;
  virtual VOID MmioWrite(UINTN Address, UINT32 Width, UINT32 Value) = 0;
  virtual UINT64 ReadTsc() = 0;
  virtual VOID Pause() = 0;

 protected:
  ~HostHardware() = default;
};

// Routes the driver's hardware accesses; NULL detaches (reads then give all ones).
VOID HostAttachHardware(HostHardware *Hardware);
HostHardware *HostAttachedHardware();
