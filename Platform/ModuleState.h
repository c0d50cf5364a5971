// Module variables of the driver live in one section of their own, all zero at load. The
// host build can then bring a driver back to its load state between boots in one process.
#pragma once

#define MODULE_STATE __attribute__((section("kbstate")))
