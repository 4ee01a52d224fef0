#pragma once

#include "model/Folder.h"
#include "store/SidebarSelection.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace hortel {

// What the vault window derives from its selection and the store's published vault; computed afresh on every
// read, so the window never shows a stale copy.

// The search text without white space and line breaks at either end; blanks alone give "".
QString searchTerm(const QString& query);
// By name in the user's locale, ignoring case; names that compare equal keep their order.
QList<Folder> sortedFolders(const QList<Folder>& folders);
// The selected folder while it still exists.
std::optional<QUuid> selectedFolderID(const SidebarSelection& selection, const QList<Folder>& folders);
// The entry list's heading for the selection.
QString entryListTitle(const SidebarSelection& selection, const QList<Folder>& folders);

} // namespace hortel
