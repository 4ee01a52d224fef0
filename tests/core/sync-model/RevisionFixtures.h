#pragma once

#include "foundation/Json.h"
#include "foundation/UuidText.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncError.h"
#include "sync-model/VaultSyncState.h"

#include <optional>

namespace hortel::testing {

inline const QUuid actorA("{A1B2C3D4-0000-4000-8000-00000000000A}");
inline const QUuid actorB("{A1B2C3D4-0000-4000-8000-00000000000B}");

// Deterministic UUIDs, so that key order is known: key(1) < key(2) < ...
inline QUuid key(int n) {
    return *parseUuidText(QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline VaultEntry entry(const QUuid& id, const QString& title) {
    return VaultEntry{.id = id,
                      .title = title,
                      .username = "",
                      .password = "pw",
                      .url = "",
                      .notes = "",
                      .updatedAt = QDateTime::fromSecsSinceEpoch(1714566600, Qt::UTC)};
}

inline QString fakeDigest(int n) {
    return SyncCoding::digest("fake" + QByteArray::number(n));
}

inline SyncRevision<VaultEntry> legacyEntry(const QUuid& id, const QString& title) {
    return SyncRevision<VaultEntry>::make(entry(id, title), legacyActor, 0, {});
}

inline SyncRevision<Folder> legacyFolder(const QUuid& id, const QString& name) {
    return SyncRevision<Folder>::make(Folder{.id = id, .name = name}, legacyActor, 0, {});
}

template <typename T> QList<SyncRevision<T>> sortedById(QList<SyncRevision<T>> heads) {
    std::sort(heads.begin(), heads.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return heads;
}

// A state with one legacy head per entry register.
inline VaultSyncState stateWithEntries(int count, int firstKey = 1) {
    VaultSyncState state;
    for (int i = firstKey; i < firstKey + count; ++i)
        state.entries.insert(uuidText(key(i)), {legacyEntry(key(i), QStringLiteral("E%1").arg(i))});
    return state;
}

// One entry under key(90) whose notes are `notesLength` characters long: a state of a chosen encoded size.
inline VaultSyncState stateWithLargeEntry(qsizetype notesLength) {
    VaultEntry big = entry(key(90), "Gross");
    big.notes = QString(notesLength, u'x');
    VaultSyncState state;
    state.setEntry(key(90), big, {}, actorA, 1);
    return state;
}

inline qsizetype encodedSize(const VaultSyncState& state) {
    return json::compact(state.toJson()).size();
}

// 32 concurrent heads under key(n) by actorB: merged into a register that has another head, 33.
inline VaultSyncState crowdedRegister(int n) {
    VaultSyncState crowded;
    for (int i = 1; i <= 32; ++i)
        crowded.setEntry(key(n), entry(key(n), QStringLiteral("V%1").arg(i)), {}, actorB, quint64(i));
    return crowded;
}

// The code of the VaultSyncError that the call throws, or nothing when it returns.
template <typename Call> std::optional<VaultSyncError::Code> syncErrorOf(Call&& call) {
    try {
        call();
    } catch (const VaultSyncError& error) {
        return error.code();
    }
    return std::nullopt;
}

inline constexpr auto invalid = VaultSyncError::Code::invalid;
inline constexpr auto limit = VaultSyncError::Code::limit;
inline constexpr auto stale = VaultSyncError::Code::stale;
inline constexpr auto immutableConflict = VaultSyncError::Code::immutableConflict;

} // namespace hortel::testing
