/*
 * Answers the sidebar's queries: which entries to list for a folder selection and search text, how
 * many entries each folder holds, and a folder's logical id. Folder ids are mapped through the
 * sync state's projection before they are compared, because entries are matched against the
 * logical id of a folder. Each query computes the projection once and uses it for all folders.
 * Listed entries are ordered by title under the current locale, ignoring case.
 */
#include "store/VaultStore.h"

#include "store/VaultStoreRevisions.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace hortel {

namespace {

// Listed folder id to logical folder id, projected once per query.
SyncProjection folderProjection(const VaultPayload& vault) {
    return vault.syncState ? vault.syncState->projection() : SyncProjection();
}

} // namespace

QList<VaultEntry> VaultStore::entriesForSidebar(const SidebarSelection& selection, const QString& query) const {
    const SyncProjection projection = folderProjection(vault_);
    std::optional<QUuid> selected;
    // selected is set only for a folder selection naming a folder that still exists. Otherwise it
    // stays empty and every entry matching the query is listed.
    if (selection.kind() == SidebarSelection::Kind::folder &&
        std::any_of(vault_.folders.cbegin(), vault_.folders.cend(),
                    [&](const Folder& folder) { return folder.id == selection.folderID(); }))
        selected = storerevisions::logicalFolder(projection, selection.folderID());
    // Logical ids of all listed folders. An entry whose folder id is not among them belongs to no
    // visible folder.
    QSet<QUuid> logicalFolders;
    for (const Folder& folder : vault_.folders)
        logicalFolders.insert(storerevisions::logicalFolder(projection, folder.id));

    const bool withoutFolder = selection.kind() == SidebarSelection::Kind::withoutFolder;
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each sort key is computed once per entry instead of at every comparison. The pointers stay
    // valid because this const method never changes vault_.entries.
    struct Listed {
        QCollatorSortKey key;
        const VaultEntry* entry;
    };
    QList<Listed> listed;
    for (const VaultEntry& entry : vault_.entries) {
        // The "without folder" view also takes entries whose folder id matches no listed folder's
        // logical id.
        const bool member = withoutFolder ? (!entry.folderID || !logicalFolders.contains(*entry.folderID))
                                          : (!selected || entry.folderID == selected);
        if (member && entry.matchesSearchQuery(query))
            listed.append(Listed{collator.sortKey(entry.title), &entry});
    }
    // Stable, so entries with titles that collate equal keep their order in the vault.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Listed& a, const Listed& b) { return a.key.compare(b.key) < 0; });
    QList<VaultEntry> result;
    result.reserve(listed.size());
    for (const Listed& item : listed)
        result.append(*item.entry);
    return result;
}

QHash<QUuid, int> VaultStore::folderEntryCounts() const {
    QHash<QUuid, int> byLogicalFolder;
    for (const VaultEntry& entry : vault_.entries) {
        if (entry.folderID)
            ++byLogicalFolder[*entry.folderID];
    }
    const SyncProjection projection = folderProjection(vault_);
    QHash<QUuid, int> counts;
    for (const Folder& folder : vault_.folders)
        counts.insert(folder.id, byLogicalFolder.value(storerevisions::logicalFolder(projection, folder.id)));
    return counts;
}

QUuid VaultStore::logicalFolderID(const QUuid& id) const {
    return storerevisions::logicalFolder(folderProjection(vault_), id);
}

} // namespace hortel
