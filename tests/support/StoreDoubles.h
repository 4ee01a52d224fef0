#pragma once

#include "desktop/VaultPrintJob.h"
#include "desktop/VaultSessionMonitoring.h"

namespace hortel {

class RecordingPrintJob final : public VaultPrintJob {
public:
    bool start(QObject*) override { return true; }
    void invalidate() override { ++invalidations; }
    int invalidations = 0;
};

class RecordingSessionMonitor final : public VaultSessionMonitoring {
public:
    explicit RecordingSessionMonitor(int& stops) : stops_(stops) {}
    void stop() override { ++stops_; }

private:
    int& stops_;
};

} // namespace hortel
