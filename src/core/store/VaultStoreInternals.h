#pragma once

// Helpers shared by the store's source files; not for the store's users.

#include "store/VaultStore.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace hortel {

namespace storeinternal {

// Runs a call when the scope ends, also by an exception.
template <typename Call> class ScopeExit {
public:
    explicit ScopeExit(Call call) : call_(std::move(call)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { call_(); }

private:
    Call call_;
};

// The folder that holds the file or folder at the path.
inline QString parentDirectory(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).path();
}

// The folder's own name for the status texts, also when the path ends in "/".
inline QString folderName(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// The refusal of every operation that would reach files outside the isolated demonstration.
inline QString demoFileAccessRefusal() {
    return QStringLiteral("Dateizugriffe außerhalb der isolierten Demo sind deaktiviert.");
}

} // namespace storeinternal

template <typename Step> auto VaultStore::atStage(const QString& stage, const QString& target, Step&& step) {
    try {
        return step();
    } catch (...) {
        rethrowAtStage(stage, target);
    }
}

template <typename Body> auto VaultStore::withScope(const QString& path, Body&& body) {
    const bool started = bookmarkAccess_.start(path);
    const storeinternal::ScopeExit leave([&] {
        if (started)
            bookmarkAccess_.stop(path);
    });
    return body();
}

template <typename Body> auto VaultStore::withBackupScope(Body&& body) {
    prepareBackupAccess();
    if (!bookmarkScopeURL_)
        return body();
    const QString scope = *bookmarkScopeURL_;
    return withScope(scope, std::forward<Body>(body));
}

template <typename Body> auto VaultStore::reading(const QString& path, Body&& body) {
    const QString normalized = normalizedPath(path);
    if (normalized == normalizedPath(vaultURL_))
        return body();
    // Only files directly inside the backup folder are read in its scope.
    if (normalizedPath(storeinternal::parentDirectory(path)) == normalizedPath(backupDirectory_))
        return withBackupScope(std::forward<Body>(body));
    return body();
}

} // namespace hortel
