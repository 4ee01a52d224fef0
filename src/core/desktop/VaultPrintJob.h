#pragma once

namespace hortel {

// A printout in progress.
class VaultPrintJob {
public:
    virtual ~VaultPrintJob() = default;

    // Ends the job for good: stops drawing, wipes and drops what it shows, closes its dialogs.
    virtual void invalidate() = 0;
};

} // namespace hortel
