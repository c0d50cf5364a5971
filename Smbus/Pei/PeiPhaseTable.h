// The services table of the PEI phase: the libraries take pool, find interfaces and report
// through gSmst, and in PEI that table is this one, over the PEI services.
#pragma once

#include "Pi/PiPeiCis.h"

// The PEI services the module was started with, for the PEI shell's own steps.
extern const EFI_PEI_SERVICES **mPeiServices;

// Start-up step of the PEIM in place of the SMM services table's: points gSmst at a table
// whose pool is the PEI pool (a memory-pool HOB per block; a release gives nothing back, as
// PEI cannot free pool), whose lookup is LocatePpi (instance 0) and whose status-code
// service, asked for under the SMM status-code protocol's GUID, is the PEI services'
// ReportStatusCode. No protocol install: the PEIM installs its PPI itself. Without PEI
// services (or with a table whose signature is not "PEI SERV") it reports that and
// leaves gSmst null. Always EFI_SUCCESS.
EFI_STATUS InitPeiPhaseTable(EFI_HANDLE FileHandle, EFI_SYSTEM_TABLE *);
