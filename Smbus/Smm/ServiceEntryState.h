// The start-up's own variables, for the image entry's files and their white-box tests only.
#pragma once

#include "Platform/BaseLib.h"

// What LeaveServiceEntry kept, and the context it returns to.
extern EFI_STATUS mServiceEntryStatus;
extern BASE_LIBRARY_JUMP_BUFFER mServiceEntryContext;
// TRUE once the SMM access protocol has described SMRAM as it should, whether or not the
// range list could then be kept.
extern BOOLEAN mSmramDescribed;
