// The host build keeps the driver's module variables in one section of their own, so that
// the host platform can bring a driver back to its load state between boots in one process.
#pragma once

#define MODULE_STATE_PLACEMENT __attribute__((section("kbstate")))
