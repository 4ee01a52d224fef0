#pragma once

namespace hortel {

// Holds the machine's sleep off while the vault is open, so that it can lock before the machine sleeps.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;

    // From now on sleep waits for release(); asking again while held changes nothing.
    virtual void hold() = 0;
    // Lets sleep go ahead; may be called when nothing is held.
    virtual void release() = 0;
};

} // namespace hortel
