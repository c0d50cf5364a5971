// The service record's pointer, for the service record's file and its white-box tests only:
// everything else asks QueryServiceRecordSignature().
#pragma once

#include "Smbus/Smm/SmbusServiceRecord.h"

// NULL until the start-up has allocated and filled the record.
extern SMBUS_HOST_RECORD *mSmbusHostRecord;
