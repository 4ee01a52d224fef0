/*
 * Free functions that derive what the vault window shows from its selection and the folder list;
 * VaultView calls them with the store's current folders on every read. Nothing is cached between
 * calls.
 */
#include "window/VaultWindowState.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace hortel {

QString searchTerm(const QString& query) {
    return query.trimmed();
}

QList<Folder> sortedFolders(const QList<Folder>& folders) {
    // The default QLocale gives the user's locale order, for example with umlauts placed as the
    // locale places them.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // One sort key per folder is computed up front, so the sort compares keys instead of collating
    // strings again; the pointers point into folders, which is not changed here.
    QList<std::pair<QCollatorSortKey, const Folder*>> keyed;
    keyed.reserve(folders.size());
    for (const Folder& folder : folders)
        keyed.append({collator.sortKey(folder.name), &folder});
    // stable_sort keeps folders whose names compare equal, such as "Bank" and "bank", in their
    // input order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    QList<Folder> sorted;
    sorted.reserve(keyed.size());
    for (const auto& [key, folder] : keyed)
        sorted.append(*folder);
    return sorted;
}

std::optional<QUuid> selectedFolderID(const SidebarSelection& selection, const QList<Folder>& folders) {
    if (selection.kind() != SidebarSelection::Kind::folder)
        return std::nullopt;
    // A folder selection counts only while a folder with that ID is still in the list.
    const bool exists = std::any_of(folders.cbegin(), folders.cend(),
                                    [&](const Folder& folder) { return folder.id == selection.folderID(); });
    return exists ? std::optional(selection.folderID()) : std::nullopt;
}

QString entryListTitle(const SidebarSelection& selection, const QList<Folder>& folders) {
    switch (selection.kind()) {
    case SidebarSelection::Kind::overview:
        return QStringLiteral("Suchergebnisse");
    case SidebarSelection::Kind::withoutFolder:
        return QStringLiteral("Ohne Ordner");
    case SidebarSelection::Kind::folder:
        // A folder that no longer exists falls through to "Alle Einträge", the same title as the
        // all-entries selection.
        for (const Folder& folder : folders)
            if (folder.id == selection.folderID())
                return folder.name;
        break;
    case SidebarSelection::Kind::allEntries:
        break;
    }
    return QStringLiteral("Alle Einträge");
}

} // namespace hortel
