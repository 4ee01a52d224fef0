#pragma once

#include <QDateTime>

namespace hortel {

// The store's two clocks: one for time-outs and spacing, one for dates written into files.
class VaultClock {
public:
    virtual ~VaultClock() = default;

    // Seconds that never go back and keep counting while the machine is suspended, so sleep counts as idle.
    virtual double monotonicNow() const = 0;
    // The wall clock in UTC.
    virtual QDateTime now() const = 0;
};

} // namespace hortel
