/*
 * Fakes file access over one shared State that holds files, directories, step counts, planned
 * faults and the write log. Because the VaultFileAccess from access() shares this State, its reads
 * and writes see the test's put, remove and failAt calls, and keep working after this object is
 * gone. Each access lambda first calls enter, which counts the step, throws a planned fault and
 * runs the test hook, and only then touches the maps, so a failing step changes nothing. Paths go
 * through QDir::cleanPath on every lookup and insert, so "a//b/" and "a/b" name the same entry.
 */
#include "support/MemoryFileAccess.h"

#include "files/PlatformFileError.h"
#include "model/HortelError.h"
#include "model/VaultEnvelopeValidation.h"
#include "shell/DiduvOvavPassThroughCoordinator.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <map>

namespace hortel {

struct MemoryFileAccess::State {
    QHash<QString, QByteArray> files;
    QHash<QString, quint64> directories;
    quint64 nextID = 100;
    std::map<Step, int> counts;
    std::map<Step, std::pair<int, int>> faults; // step → (the failing count, errno)
    QStringList writes;
    std::function<void(Step, const QString&)> hook;
    ProcessFileLocks locks;

    void enter(Step step, const QString& path) {
        // Counts are 1-based per step kind: the first read of all makes n equal 1.
        const int n = ++counts[step];
        // A fault fires only when the count equals the recorded one, so exactly once; later steps
        // of that kind pass again.
        if (const auto fault = faults.find(step); fault != faults.end() && fault->second.first == n)
            throw PlatformFileError(fault->second.second, path, QStringLiteral("memory"));
        // The hook runs after counting and the fault check, so a step that the hook fails still
        // counts.
        if (hook)
            hook(step, path);
    }
};

namespace {

QString clean(const QString& path) {
    return QDir::cleanPath(path);
}

} // namespace

MemoryFileAccess::MemoryFileAccess() : state_(std::make_shared<State>()) {}

void MemoryFileAccess::setBeforeStep(std::function<void(Step, const QString&)> hook) {
    state_->hook = std::move(hook);
}

VaultFileAccess MemoryFileAccess::access() const {
    // Copied into each lambda by value, so the State lives as long as the returned access does.
    const std::shared_ptr<State> state = state_;
    return VaultFileAccess(
        std::make_shared<DiduvOvavPassThroughCoordinator>(),
        [state](const QString& path) {
            state->enter(Step::read, path);
            const auto found = state->files.constFind(clean(path));
            if (found == state->files.constEnd())
                throw PlatformFileError(ENOENT, path, QStringLiteral("open"));
            // A file that exists but is empty or larger than the envelope limit reads as an
            // invalid backup, not as an I/O error.
            if (found->isEmpty() || found->size() > VaultEnvelopeValidation::maximumFileBytes)
                throw HortelError::invalidBackup();
            return *found;
        },
        [state](const QByteArray& bytes, const QString& path) {
            state->enter(Step::write, path);
            // A write needs its parent folder to be known already; unlike put, it creates no
            // directories.
            if (!state->directories.contains(clean(QFileInfo(path).path())))
                throw PlatformFileError(ENOENT, path, QStringLiteral("open"));
            state->files.insert(clean(path), bytes);
            state->writes.append(clean(path));
        },
        [state](const QString& path) {
            state->enter(Step::createDirectory, path);
            QString current = clean(path);
            // Registers the path and each unknown ancestor with a fresh ID, stopping at the first
            // known one or where the parent is the path itself, as for "/" or ".".
            while (!current.isEmpty() && !state->directories.contains(current)) {
                state->directories.insert(current, state->nextID++);
                const QString parent = QFileInfo(current).path();
                if (parent == current)
                    break;
                current = parent;
            }
        },
        [state](const QString& path) {
            state->enter(Step::directoryIdentity, path);
            const auto found = state->directories.constFind(clean(path));
            if (found == state->directories.constEnd()) {
                if (state->files.contains(clean(path)))
                    return VaultDirectoryIdentity{false, 1, 1};
                throw PlatformFileError(ENOENT, path, QStringLiteral("stat"));
            }
            // A known directory gives the ID it was registered with, from addDirectory or
            // createDirectory.
            return VaultDirectoryIdentity{true, *found, 1};
        },
        [state](const QString& path, LockWait wait) { return state->locks.lock(clean(path), wait); });
}

void MemoryFileAccess::put(const QString& path, const QByteArray& bytes) {
    // Test setup: not counted, hooked or faulted, and it creates the parent folders so that later
    // writes beside the file succeed.
    state_->files.insert(clean(path), bytes);
    addDirectory(QFileInfo(clean(path)).path());
}

void MemoryFileAccess::remove(const QString& path) {
    state_->files.remove(clean(path));
}

std::optional<QByteArray> MemoryFileAccess::file(const QString& path) const {
    const auto found = state_->files.constFind(clean(path));
    if (found == state_->files.constEnd())
        return std::nullopt;
    return *found;
}

QStringList MemoryFileAccess::paths() const {
    QStringList all = state_->files.keys();
    std::sort(all.begin(), all.end());
    return all;
}

bool MemoryFileAccess::hasDirectory(const QString& path) const {
    return state_->directories.contains(clean(path));
}

void MemoryFileAccess::addDirectory(const QString& path, std::optional<quint64> fileID) {
    QString current = clean(path);
    // A given ID replaces the path's own entry even when it is known; only its unknown ancestors
    // get fresh IDs.
    if (fileID) {
        state_->directories.insert(current, *fileID);
        current = QFileInfo(current).path();
    }
    while (!state_->directories.contains(current)) {
        state_->directories.insert(current, state_->nextID++);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
}

void MemoryFileAccess::failAt(Step step, int nth, int errorNumber) {
    // Relative to steps already taken: after two reads, failAt(read, 1) fails the third. One fault
    // is kept per step kind, so a new call replaces the last.
    state_->faults[step] = {state_->counts[step] + nth, errorNumber};
}

int MemoryFileAccess::count(Step step) const {
    const auto found = state_->counts.find(step);
    // Zero for a step never taken, without adding a key as operator[] would.
    return found == state_->counts.end() ? 0 : found->second;
}

QStringList MemoryFileAccess::writes() const {
    return state_->writes;
}

} // namespace hortel
