#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/Folder.h"
#include "store/SidebarSelection.h"

#include <QHash>
#include <QList>
#include <QScrollArea>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace hortel {

class FolderTileGrid;
class MotionPreference;

// The vault window's start page: a header card with the brand mark, the counts and "Alle Einträge", then
// "Meine Ordner" with a new-folder button and the folders as a grid of tiles. Shows only what it is given and
// reports every choice back through its signals.
class VaultOverview final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 1060;

    VaultOverview(const VaultProductConfiguration& product, MotionPreference& motion, QWidget* parent = nullptr);

    // The folders in the order to show; a folder missing from the counts shows 0.
    void setContent(const QList<Folder>& folders, const QHash<QUuid, int>& folderCounts, qint64 entryCount);

    // "<n> Ordner", the same word for one and many.
    static QString folderCountText(qint64 count);

    FolderTileGrid* grid() const { return grid_; }
    // Whether the summary and "Alle Einträge" stand in a row (else in a column).
    bool summaryInRow() const;

signals:
    void selected(const hortel::SidebarSelection& selection);
    void newFolderRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeSummary();

    VaultProductConfiguration product_;
    QWidget* column_;
    QWidget* summaryRow_;
    QBoxLayout* summaryLayout_;
    QLabel* folderCount_;
    QLabel* entryCount_;
    QPushButton* allEntries_;
    QLabel* emptyText_;
    FolderTileGrid* grid_;
};

} // namespace hortel
