#pragma once

#include "files/VaultDirectoryIdentity.h"
#include "files/VaultFileAccess.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace hortel {

// Files kept in memory, with the bounded read of the real file access (missing: ENOENT, empty or oversized:
// invalidBackup), the save lock held in memory, and a hook before every step through which a test fails a chosen step
// or changes the files as another program would.
class MemoryFileAccess {
public:
    enum class Step { read, write, createDirectory, directoryIdentity };

    MemoryFileAccess();

    // The file access working on these files. It keeps them alive.
    VaultFileAccess access() const;

    void put(const QString& path, const QByteArray& bytes);
    void remove(const QString& path);
    std::optional<QByteArray> file(const QString& path) const;
    // Every file path, sorted.
    QStringList paths() const;
    bool hasDirectory(const QString& path) const;
    void addDirectory(const QString& path, std::optional<quint64> fileID = std::nullopt);

    // Called before each step with its path; a throw fails the step, which then changes nothing.
    void setBeforeStep(std::function<void(Step, const QString&)> hook);
    // Throws PlatformFileError(errorNumber) at the nth step (1-based) of this kind from now on.
    void failAt(Step step, int nth, int errorNumber = 5 /* EIO */);

    int count(Step step) const;
    // The paths written, in order.
    QStringList writes() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace hortel
