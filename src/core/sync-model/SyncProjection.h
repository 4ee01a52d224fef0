#pragma once

#include "model/Folder.h"
#include "model/VaultEntry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace hortel {

// Leads from a shown folder or entry back to its register and the head revision it shows.
struct SyncReference {
    QUuid origin{};
    QString revision{};

    friend bool operator==(const SyncReference&, const SyncReference&) = default;
};

// The folders and entries the user sees, rebuilt from the revision state on demand.
struct SyncProjection {
    // Sorted by name, case-insensitively in the user's locale.
    QList<Folder> folders{};
    // By register key, and within a register by variant.
    QList<VaultEntry> entries{};
    // Keyed by the id of each shown entry or folder.
    QHash<QUuid, SyncReference> entryReferences{};
    QHash<QUuid, SyncReference> folderReferences{};
    // Registers with more than one head, folders and entries together.
    int conflictCount = 0;
};

} // namespace hortel
