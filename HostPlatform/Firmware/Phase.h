// The firmware phases the host platform can run the driver in.
#pragma once

#include <cstdint>

namespace kbolt::fw {

// The firmware phase the driver's image runs in, and so which of its shells Boot starts.
//   kSmm  the SMM driver: SmbusImageEntry, the protocol in the SMM database
//   kDxe  the DXE driver: SmbusDxeImageEntry on a platform without SMM (no SMM base or
//         access protocol; the register-access protocol in the boot services' database, the
//         image a boot-service driver); the protocol in the DXE database
//   kPei  the PEIM: SmbusPeimEntry with the PEI services (a PPI database holding the
//         register-access interface, the HOB list, HOB-based pool, the status-code
//         service); no system table reaches the driver, and a published TSC rate is a
//         GUID HOB; the PPI in the PPI database
enum class Phase : std::uint8_t { kSmm, kDxe, kPei };

}  // namespace kbolt::fw
