#pragma once

#include "foundation/UuidText.h"
#include "sync-model/VaultSyncState.h"

namespace hortel::bench {

// 4,096 entries, each saved over and over with the recording API: `revisions` revision records per entry (the
// legacy import plus one recording per further save). Registers are recorded one at a time in a state of their
// own, so building stays linear.
inline VaultSyncState historyState(int revisions) {
    const QUuid actor("{A1B2C3D4-0000-4000-8000-00000000000A}");
    VaultSyncState result;
    for (int i = 0; i < int(VaultSyncState::maxEntryRegisters); ++i) {
        const VaultEntry value{.id = QUuid::createUuid(),
                               .title = QStringLiteral("Eintrag %1").arg(i),
                               .username = QStringLiteral("nutzer%1").arg(i),
                               .password = QStringLiteral("geheim-%1").arg(i),
                               .updatedAt = QDateTime::fromSecsSinceEpoch(1714566600, Qt::UTC)};
        VaultSyncState single;
        single.ingestLegacy({value}, {});
        const QString key = uuidText(value.id);
        for (int save = 1; save < revisions; ++save)
            single.setEntry(value.id, value, {single.entries[key][0].id}, actor, quint64(save));
        result.entries.insert(key, single.entries[key]);
    }
    return result;
}

} // namespace hortel::bench
