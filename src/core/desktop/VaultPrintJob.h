#pragma once

class QObject;

namespace hortel {

// A printout in progress.
class VaultPrintJob {
public:
    virtual ~VaultPrintJob() = default;

    // Shows the job's sheet and the print panel on the window; answers whether the panel runs. A job starts once.
    virtual bool start(QObject* parentWindow) = 0;
    // Ends the job for good: stops drawing, wipes and drops what it shows, closes its dialogs.
    virtual void invalidate() = 0;
};

} // namespace hortel
