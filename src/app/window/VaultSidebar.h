#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/Folder.h"
#include "store/SidebarSelection.h"

#include <QList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;

namespace hortel {

class MotionPreference;

// The window's left column: the home button with the brand mark, then the list of "Übersicht", "Alle Einträge",
// "Ohne Ordner" and, under "Meine Ordner", one row per folder with a menu to edit or delete it. The list shows
// the window's selection and reports the user's choices.
class VaultSidebar final : public QWidget {
    Q_OBJECT

public:
    VaultSidebar(const VaultProductConfiguration& product, MotionPreference& motion, QWidget* parent = nullptr);

    // The folders in the order to list them.
    void setFolders(const QList<Folder>& folders);
    // Marks the row of the selection; no row for a folder that is not listed.
    void setSelection(const SidebarSelection& selection);

    QListWidget* list() const { return list_; }
    QPushButton* homeButton() const { return home_; }
    // The row's selection value, or none for the section header.
    static std::optional<SidebarSelection> selectionOf(const QListWidgetItem* item);
    QListWidgetItem* rowFor(const SidebarSelection& selection) const;
    // The context menu of a folder row, with its two items wired; the caller shows it.
    QMenu* folderMenu(const QUuid& folderID, QWidget* parent);

signals:
    void homeRequested();
    void selected(const hortel::SidebarSelection& selection);
    void editFolderRequested(const QUuid& folderID);
    void deleteFolderRequested(const QUuid& folderID);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The "Meine Ordner" header; the folders follow it.
    static constexpr int sectionRow = 3;

    void showFolderMenu(const QPoint& position);
    void showSectionColour();

    QPushButton* home_;
    QListWidget* list_;
    bool updating_ = false;
};

} // namespace hortel
