// The state a run leaves q35's SMBus controller in, read by the boot application after
// the last call: runs of one plan on different hosts (the test host, real SMM) must end
// alike, and the soak compares this line.
#pragma once

#include "Base.h"

// Prints "kbolt-qemu: controller at the end: " and the controller's configuration and
// I/O registers by the driver's names. Reads only: the block data register, whose read
// moves the block index, is left out.
VOID NoteControllerState();
