// In the image the module variables are ordinary zero-initialised data: the loader clears
// them, and they take no bytes of the file.
#pragma once

#define MODULE_STATE_PLACEMENT
