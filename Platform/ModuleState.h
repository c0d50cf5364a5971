// Module variables of the driver, all zero at load. Where they are placed is the backend's
// choice (its ModuleStatePlacement.h, on the include path of that build only).
#pragma once

#include "ModuleStatePlacement.h"

#define MODULE_STATE MODULE_STATE_PLACEMENT
