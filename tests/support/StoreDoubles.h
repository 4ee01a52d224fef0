/*
 * Minimal doubles for the store: preferences held in public fields, a print job that always starts
 * and counts invalidations, and a session monitor that counts stops into the caller's integer.
 */
#pragma once

#include "desktop/VaultPrintJob.h"
#include "desktop/VaultSessionMonitoring.h"
#include "files/VaultBookmarkPreferences.h"

namespace hortel {

// Settings kept in memory: the bookmark, and the file-sync folder they name.
class MemoryPreferences final : public VaultBookmarkPreferences {
public:
    std::optional<QByteArray> bookmark() const override { return stored; }
    void setBookmark(const std::optional<QByteArray>& bookmark) override { stored = bookmark; }
    std::optional<QString> cloudDriveFolder() const override { return cloudDrive; }
    std::optional<QByteArray> stored;
    std::optional<QString> cloudDrive;
};

class RecordingPrintJob final : public VaultPrintJob {
public:
    // Reports success without printing anything.
    bool start(QObject*) override { return true; }
    void invalidate() override { ++invalidations; }
    int invalidations = 0;
};

class RecordingSessionMonitor final : public VaultSessionMonitoring {
public:
    explicit RecordingSessionMonitor(int& stops) : stops_(stops) {}
    void stop() override { ++stops_; }

private:
    // Bound by reference to the test's counter, which must outlive this monitor.
    int& stops_;
};

} // namespace hortel
