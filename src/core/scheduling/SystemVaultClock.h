#pragma once

#include "scheduling/VaultClock.h"

namespace hortel {

// Boot time (CLOCK_BOOTTIME) and the system's wall clock.
class SystemVaultClock final : public VaultClock {
public:
    double monotonicNow() const override;
    QDateTime now() const override;
};

} // namespace hortel
